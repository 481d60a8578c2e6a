// Answers the back end would give, in Japanese (the stub translates them like the shell).
// Each builder returns a fresh object; pass overrides for what a test cares about.

export const ROUTINE_ORDER = Object.freeze(['face', 'eyes', 'neck', 'posture', 'circle', 'voice']);

export function defaultSettings(overrides = {}) {
  return {
    frequency: 'medium',
    goals: [...ROUTINE_ORDER],
    knownGoals: [...ROUTINE_ORDER],
    sound: true,
    onboarded: false,
    fps: 15,
    thresholds: { smile: 0.3, browEase: 0.7, eyeEase: 0.6, mouthEase: 0.6, posture: 0.5 },
    preview: true,
    mesh: true,
    notify: false,
    liveIcon: true,
    waveStop: true,
    cameraId: null,
    cameraLabel: '',
    language: null,
    ...overrides,
  };
}

export const FREQUENCIES = Object.freeze([
  { id: 'low', label: 'ひかえめ', description: '2 時間に 1 回くらい。1 日 4 回まで。' },
  { id: 'medium', label: 'ふつう', description: '1 時間に 1 回くらい。1 日 8 回まで。' },
  { id: 'high', label: 'こまめ', description: '30 分に 1 回くらい。1 日 16 回まで。' },
  { id: 'demo', label: 'おためし', description: '1 分ほどで出ます。動きを確かめたいときに。' },
]);

export const ROUTINES = Object.freeze([
  { id: 'face', title: '表情ほぐし', goal: '表情をやわらかく', summary: '笑顔を 5 秒。つづけて、眉と口を大きく動かします。', why: '5 秒の笑顔で、そのときの気分がわずかに上向いたという実験があります。見た目が変わるかは、確かめられていません。', findings: ['smile-mood', 'smile-muscles', 'facial-exercise'], seconds: 15 },
  { id: 'eyes', title: '目もとリセット', goal: '目もとをすっきり', summary: '「閉じる・ぎゅっと閉じる・開く」を 2 秒ずつ、2 回くり返します。', why: 'ドライアイの研究で使われた、まばたきの練習です。画面を見ている間は、まばたきが大きく減ります。', findings: ['blink-exercise', 'blink-drop', 'twenty-rule'], seconds: 15 },
  { id: 'neck', title: '首すじストレッチ', goal: '首・肩をゆるめる', summary: '首を左右に 10 秒ずつ、ゆっくり傾けます。', why: '首と肩のストレッチを 4 週間つづけて、首の痛みが減ったという比較試験があります。フェイスラインが変わるかは、確かめられていません。', findings: ['neck-stretch', 'jawline'], seconds: 20 },
  { id: 'posture', title: '姿勢リセット', goal: '姿勢をリセット', summary: '元の姿勢に戻って 5 秒。つづけて、顔を左右へ 5 秒ずつ向けます。', why: '同じ姿勢を続けず、ときどき動かすことが、公的な手引きですすめられています。姿勢を直せば痛みを防げるかは、確かめられていません。', findings: ['same-posture', 'posture-shift', 'neck-movement', 'posture-feedback'], seconds: 20 },
  { id: 'circle', title: '首まわし', goal: '首をまわす', summary: 'あごを胸の前に通して、頭で半円をえがきます。ゆっくり 2 往復。', why: '耳を肩へ、あごを胸へ、という公的な手引きにある動きをつなげたものです。頭を後ろへ倒す首まわしは、安全かどうかが確かめられていないので、前側の半円にしています。', findings: ['neck-circles', 'neck-movement'], seconds: 20 },
  { id: 'voice', title: '口まわり・発声', goal: '口まわり・発声', summary: '「あ・い・う」と大きく口を動かします。声は出さなくても大丈夫。', why: '口のまわりを大きく動かします。大人での効果を調べた研究は、見つかっていません。', findings: ['mouth-exercise'], seconds: 15 },
]);

export const LANGUAGE_INFOS = Object.freeze([
  { code: 'ja', label: '日本語' },
  { code: 'en', label: 'English' },
  { code: 'zh-Hans', label: '简体中文' },
  { code: 'zh-Hant', label: '繁體中文' },
  { code: 'ko', label: '한국어' },
  { code: 'es', label: 'Español' },
  { code: 'fr', label: 'Français' },
  { code: 'de', label: 'Deutsch' },
]);

export function habit(overrides = {}) {
  return { today: 0, streak: 0, nextInviteSec: 3600, ...overrides };
}

// The snapshot of a user who has finished the first-run guide (`onboarded` true), so the
// main page opens without it; first-run tests pass `settings: { onboarded: false }`.
export function makeSnapshot(overrides = {}) {
  const { settings, ...rest } = overrides;
  return structuredClone({
    running: false,
    settings: defaultSettings({ onboarded: true, ...settings }),
    cameras: [{ id: '/dev/video0', label: 'Integrated Camera' }],
    source: null,
    baselineAt: null,
    baselineCount: 0,
    baselineHasRange: false,
    baselineHasHead: false,
    frequencies: FREQUENCIES,
    routines: ROUTINES,
    fpsChoices: [5, 10, 15, 30],
    calibrating: false,
    exercise: null,
    exerciseInApp: false,
    invite: null,
    habit: habit(),
    languages: LANGUAGE_INFOS,
    waveAvailable: false,
    soundAvailable: false,
    version: '1.0.0',
    update: null,
    ...rest,
  });
}

// The back end's normalisation of a settings object sent with set_settings.
export function normaliseSettings(input) {
  const defaults = defaultSettings();
  const s = { ...defaults, ...input };
  if (![5, 10, 15, 30].includes(s.fps)) s.fps = 15;
  const th = { ...defaults.thresholds, ...(input.thresholds || {}) };
  for (const key of Object.keys(defaults.thresholds)) {
    const v = th[key];
    th[key] = typeof v === 'number' && Number.isFinite(v) ? Math.min(0.95, Math.max(0.05, v)) : defaults.thresholds[key];
  }
  s.thresholds = th;
  if (s.cameraId === '') s.cameraId = null;
  if (!LANGUAGE_INFOS.some((l) => l.code === s.language)) s.language = null;
  const known = Array.isArray(input.knownGoals) ? input.knownGoals : [];
  const goals = Array.isArray(input.goals) ? [...input.goals] : [];
  for (const id of ROUTINE_ORDER) if (!known.includes(id) && !goals.includes(id)) goals.push(id);
  s.knownGoals = [...ROUTINE_ORDER];
  const ordered = ROUTINE_ORDER.filter((id) => goals.includes(id));
  s.goals = ordered.length ? ordered : [...ROUTINE_ORDER];
  return s;
}
