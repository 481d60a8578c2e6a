// The settings window. Each control shows one setting of the latest snapshot; each change
// goes to the back end at once with set_settings and the whole settings object. Requests go
// one at a time: a change made while one is out waits, merged with any other waiting change,
// and is sent after it; until every change is sent and answered, replies and "settings"
// events update the snapshot but never the controls, so nothing the user did is undone or
// lost. Today's record can be exported or, with two presses, cleared.
import { MIN_BLINK_FPS, buildGoalChips, checkedValues, reloadOnLocaleChange, report, reportErrors, t, translateDom } from './i18n.js';

const bridge = window.zuvo;

// How long the clear button stays armed for its second press.
const CLEAR_ARM_MS = 4000;
// Setting key -> slider id; each slider's number shows in <id>Val.
const THRESHOLDS = [
  ['smile', 'thSmile'],
  ['browEase', 'thBrow'],
  ['eyeEase', 'thEye'],
  ['mouthEase', 'thMouth'],
  ['posture', 'thPosture'],
];
// Checkbox id -> setting key.
const SWITCHES = [
  ['setSound', 'sound'],
  ['setNotify', 'notify'],
  ['setLiveIcon', 'liveIcon'],
  ['setWaveStop', 'waveStop'],
  ['setPreview', 'preview'],
  ['setMesh', 'mesh'],
];

const $ = (id) => document.getElementById(id);

reportErrors('設定のエラー: '); // i18n-ignore

translateDom();
document.documentElement.dataset.i18n = 'ready';

// ---- State ----
let snap = null; // the latest Snapshot
let queued = null; // changes made but not yet sent, merged
let inflight = false; // a set_settings request is out
let echoes = []; // replies whose "settings" event has not arrived yet, as JSON text
let armed = null; // the clear button's timer while armed

const busy = () => inflight || queued !== null;

// Lays a change over a settings object; thresholds are merged key by key, so two sliders
// moved one after the other both survive.
function layOver(settings, patch) {
  const merged = { ...settings, ...patch };
  if (patch.thresholds) merged.thresholds = { ...settings.thresholds, ...patch.thresholds };
  return merged;
}

// ---- Building the controls, once per page load ----
function build() {
  for (const el of document.querySelectorAll('[data-wave]')) el.hidden = snap.waveAvailable !== true;
  for (const el of document.querySelectorAll('[data-sound]')) el.hidden = snap.soundAvailable === false;

  const language = $('setLanguage');
  for (const { code, label } of snap.languages) {
    // Each name in its own language and glyphs; never translated.
    const option = new Option(label, code);
    option.lang = code;
    language.append(option);
  }

  const frequency = $('setFrequency');
  for (const { id, label } of snap.frequencies) frequency.append(new Option(label, id));

  const fps = $('setFps');
  for (const rate of snap.fpsChoices) {
    const text = rate < MIN_BLINK_FPS ? t('{0} fps（まばたきは計測不可）', rate) : `${rate} fps`;
    fps.append(new Option(text, String(rate)));
  }

  const goals = $('setGoals');
  buildGoalChips(goals, snap.routines, 'goal', () => update({ goals: checkedValues(goals) }));
}

// ---- Showing the snapshot ----
function showThreshold(id, value) {
  $(`${id}Val`).textContent = String(Math.round(value * 100));
}

function render() {
  const s = snap.settings;
  $('setLanguage').value = s.language ?? '';
  $('setFrequency').value = s.frequency;
  const frequency = snap.frequencies.find((f) => f.id === s.frequency);
  $('frequencyNote').textContent = frequency ? frequency.description : '';
  for (const box of $('setGoals').querySelectorAll('input[name="goal"]')) box.checked = s.goals.includes(box.value);
  $('setFps').value = String(s.fps);
  for (const [key, id] of THRESHOLDS) {
    const value = s.thresholds[key];
    $(id).value = String(value);
    showThreshold(id, value);
  }
  for (const [id, key] of SWITCHES) $(id).checked = s[key] === true;
}

// A newer snapshot from outside (a "settings" event). A stale echo of one of this page's
// own earlier requests, arriving after a later reply, is dropped.
function acceptEvent(payload) {
  const text = JSON.stringify(payload);
  const at = echoes.indexOf(text);
  if (at >= 0) {
    const stale = at < echoes.length - 1;
    echoes = echoes.slice(at + 1);
    if (stale) return;
  }
  snap = payload;
  if (!busy()) render();
}

// ---- Sending changes, one request at a time ----
function update(patch) {
  queued = queued ? layOver(queued, patch) : patch;
  send();
}

async function send() {
  if (inflight || queued === null) return;
  const patch = queued;
  queued = null;
  inflight = true;
  let ok = false;
  try {
    const reply = await bridge.invoke('set_settings', { settings: layOver(snap.settings, patch) });
    snap = reply;
    echoes = [...echoes, JSON.stringify(reply)].slice(-16);
    ok = true;
  } finally {
    // A failure reaches the reporter; the controls keep what the user gave them.
    inflight = false;
    if (queued !== null) send();
    else if (ok) render();
  }
}

function bind() {
  $('setLanguage').addEventListener('change', (e) => update({ language: e.target.value || null }));
  $('setFrequency').addEventListener('change', (e) => update({ frequency: e.target.value }));
  $('setFps').addEventListener('change', (e) => update({ fps: Number(e.target.value) }));
  for (const [id, key] of SWITCHES) {
    $(id).addEventListener('change', (e) => update({ [key]: e.target.checked }));
  }
  for (const [key, id] of THRESHOLDS) {
    const slider = $(id);
    slider.addEventListener('input', () => showThreshold(id, Number(slider.value)));
    slider.addEventListener('change', () => update({ thresholds: { [key]: Number(slider.value) } }));
  }
  $('exportBtn').addEventListener('click', exportToday);
  $('clearBtn').addEventListener('click', clearToday);
}

// ---- Today's record ----
// The bridge rejects with the back end's failure text, already translated.
const failureText = (failure) => (typeof failure === 'string' ? failure : String(failure?.message ?? failure));

async function exportToday() {
  const note = $('settingsNote');
  try {
    const name = await bridge.invoke('export_day');
    note.textContent = t('「ダウンロード」フォルダに書き出しました: {0}', name);
  } catch (failure) {
    note.textContent = failureText(failure);
  }
}

function disarm() {
  clearTimeout(armed);
  armed = null;
  $('clearBtn').textContent = t('今日の記録を消す');
  $('clearBtn').classList.remove('armed');
}

async function clearToday() {
  const button = $('clearBtn');
  if (armed === null) {
    button.textContent = t('もう一度押すと消します');
    button.classList.add('armed');
    armed = setTimeout(disarm, CLEAR_ARM_MS);
    return;
  }
  disarm();
  const note = $('settingsNote');
  try {
    await bridge.invoke('clear_day');
    note.textContent = t('今日の記録を消しました。');
  } catch (failure) {
    // The day file could not be removed: say so rather than let the user think it is gone.
    note.textContent = failureText(failure);
  }
}

// ---- Start-up ----
async function main() {
  snap = await bridge.invoke('snapshot');
  build();
  bind();
  render();
  await bridge.listen('settings', (e) => acceptEvent(e.payload));
  await reloadOnLocaleChange();
  report('設定の画面の準備ができた'); // i18n-ignore
}

main();
