// The main window's page script. It decides nothing about measuring or coaching: it turns
// the user's actions into commands of window.zuvo and draws what the latest snapshot and the
// back end's events say. One module in sections:
//   - spine: loading, error reports, constants, display helpers, snapshot render, event
//     dispatch, start/stop, settings, bindings, forced update;
//   - live view: preview frames, face contours, gauges and tiles;
//   - care routines, calibration and research notes;
//   - day views;
//   - first-run guide (`createOnboarding`);
//   - start-up (`main`), last, once every constant above is initialised.
// Each section keeps its state in one object of its own; only the latest snapshot (`snap`)
// is read by all of them.
// Every Japanese text shown goes through `t`; texts from the back end arrive translated and
// go into the DOM as text only. Diagnostic lines sent with ui_report are never translated.
import { TimelineChart } from "./chart.js";
import { CONTOURS } from "./contours.js";
import { FACE_STATES, faceSvg } from "./face.js";
import { createGuide } from "./guide.js";
import {
  DASH,
  MIN_BLINK_FPS,
  NAME_LIST_FORMAT,
  ONE_DECIMAL_FORMAT,
  SEP,
  buildGoalChips,
  checkedValues,
  clock,
  formatClock,
  formatDateTime,
  formatDuration,
  formatPct,
  reloadOnLocaleChange,
  report,
  reportErrors,
  setMeasureText,
  signed,
  t,
  tCount,
  translateDom,
} from "./i18n.js";
import { pauseWhenUnseen } from "./motion.js";
import { NO_FACE_HINT, createPlayer } from "./player.js";

// ===================================================================================
// Spine: loading
// ===================================================================================

const zuvo = window.zuvo;

reportErrors("エラー: "); // i18n-ignore

translateDom();
document.documentElement.dataset.i18n = "ready";

const FRAME_URL = zuvo.schemeUrl("latest", "zozodived");
const $ = (id) => document.getElementById(id);
const IDLE_MESSAGE = t("「計測を開始」を押すと始まります。");
const CARE_DONE_SHOW_MS = 2800;

// ===================================================================================
// State, one object per section
// ===================================================================================

let snap = null; // the latest Snapshot, read by every section

// Spine: the run and the measuring toggle.
const run = {
  startNote: "", // the note of the last "started"
  stopMessage: null, // the message of the last "stopped"
  busy: false, // a start or stop command is in flight
  calibrateOnStart: false, // calibrate once the next run has started (first-run guide)
  updateRequired: false, // the forced-update dialog is on show for good
};

// Live view: what the latest events said and what is on show.
const liveView = {
  live: null, // the latest "live" session event
  mesh: null, // the landmark list of the latest "mesh" event
  meshBySeq: new Map(), // sequence number -> points, insertion order, at most MESH_KEEP
  status: null, // the latest Status
  seenFace: false, // a face was present since the run started
  faceState: null, // the face state last drawn in the header
  gaugeValues: new Map(), // gauge key -> smoothed value
  gaugeAt: null, // performance.now() of the last smoothing
  renderQueued: false,
  preview: {
    bitmap: null,
    seq: null,
    busy: false,
    count: 0,
    reported: false,
    epoch: 0, // advanced whenever the frame on show is forgotten
  },
  // What the canvas shows, so that it is drawn again only when that changes: once per
  // preview frame, or once per mesh when there is no video.
  drawn: { running: false, bitmap: null, points: null, width: 0, height: 0 },
};

// Care dialog: what it shows. "closed"; "routine", a routine started from this page;
// "calibration", a calibration in progress; "result", the end view of either, until its
// timer or the user closes it. Only "routine" and "calibration" are cancelled on close.
const care = {
  mode: "closed",
  closeTimer: null,
  calibrationFailed: false, // the last calibration of this run failed (the note says so)
};

// Day views: which range is chosen and which reply is on the page.
const dayViews = {
  range: "recent",
  asked: 0, // number of the newest views request
  shown: 0, // number of the request whose reply is on the page
};

// ===================================================================================
// Live view: tables and constants
// ===================================================================================

const DISTANCE_GUIDE = t("おすすめは 50〜100 cm");
const GAUGE_TAU_MS = 200;
const MESH_KEEP = 8;

const GAUGES = [
  { key: "smile", label: t("口角の上がり") },
  { key: "browEase", label: t("眉間のゆるみ") },
  { key: "eyeEase", label: t("目もとのゆるみ") },
  { key: "mouthEase", label: t("口もとのゆるみ") },
  { key: "posture", label: t("姿勢") },
];

const POSTURE_ISSUES = {
  lean: t("前のめり"),
  drop: t("頭が下がっている"),
  down: t("うつむき"),
  up: t("見上げ"),
  tilt: t("頭のかしげ"),
  turn: t("横向き"),
};

// ===================================================================================
// Care routines, calibration and research notes: tables and objects
// ===================================================================================

// One entry per calibration phase, in phase order: the figure's pose, the step's texts, and
// the phase's name as quoted inside a sentence (the brackets belong to the translation).
const CALIBRATION_STEPS = {
  neutral: {
    pose: "idle",
    title: t("ふだんの表情と姿勢"),
    hint: t("画面から 50 cm 以上はなれた、無理のない楽な姿勢で。これが「元の姿勢」になります。"),
    quoted: t("「ふだんの表情」"),
  },
  smile: { pose: "smile", title: t("思いきり笑顔"), hint: t("口角をぐっと上げて、そのまま保ちます。"), quoted: t("「笑顔」") },
  furrow: { pose: "furrow", title: t("眉間に力を入れる"), hint: t("眉をぎゅっと寄せて、そのまま保ちます。"), quoted: t("「眉間」") },
  squint: { pose: "squint", title: t("目を細める"), hint: t("まぶしいときのように、目を細めます。"), quoted: t("「目もと」") },
  frown: { pose: "frown", title: t("口角を下げる"), hint: t("「へ」の字に、口角を下げます。"), quoted: t("「口もと」") },
};

// The small figure on each routine card, by routine id.
const ROUTINE_POSE = {
  face: "smile",
  eyes: "eyesClosed",
  neck: "tiltSide",
  posture: "turnSide",
  circle: "tiltOther",
  voice: "vowelA",
};

const CALIBRATION_LABEL = t("キャリブレーション");
// What the first calibration step shows before any progress event: the whole calibration.
const CALIBRATION_MS = 17000;

const carePlayer = createPlayer($("carePlayer"));
for (const blob of document.querySelectorAll("#careDlg .blob")) pauseWhenUnseen(blob);
const overlay = $("overlay");
const overlayContext = overlay.getContext("2d");
const chart = new TimelineChart($("chart"), $("tableWrap"));

// ===================================================================================
// Spine: display helpers
// ===================================================================================

function setStage(message) {
  const stageMsg = $("stageMsg");
  setText(stageMsg, message ?? "");
  if (stageMsg.hidden !== !message) stageMsg.hidden = !message;
}

function setFace(state) {
  if (state === liveView.faceState) return;
  liveView.faceState = state;
  // The glyph is our own fixed drawing; it is parsed as SVG and adopted, never as HTML.
  const svg = new DOMParser().parseFromString(faceSvg(state), "image/svg+xml").documentElement;
  $("stateFace").replaceChildren(document.importNode(svg, true));
  $("stateText").textContent = (FACE_STATES[state] ?? FACE_STATES.idle).label;
}

function currentFaceState() {
  if (!snap || !snap.running) return "idle";
  if (!liveView.live || !liveView.live.present) return "away";
  return liveView.live.faceState;
}

// ===================================================================================
// Spine: snapshot render
// ===================================================================================

function renderSnapshot() {
  const running = !!snap.running;
  const toggle = $("toggleBtn");
  toggle.textContent = running ? t("停止") : t("計測を開始");
  toggle.disabled = run.busy;
  $("calibBtn").disabled = !(running && care.mode !== "calibration");

  const camInfo = $("camInfo");
  const source = snap.source;
  if (source) {
    camInfo.hidden = false;
    setMeasureText(camInfo, [t("使用中: {0}", source.label), source.width + "×" + source.height, source.fps + " fps"].join(SEP));
    // Assigning a canvas's size clears it, even the same size.
    if (overlay.width !== source.width) overlay.width = source.width;
    if (overlay.height !== source.height) overlay.height = source.height;
    $("stage").style.aspectRatio = source.width + " / " + source.height;
  } else {
    camInfo.hidden = true;
    camInfo.textContent = "";
  }

  renderCameraSelect();
  renderDeviceNote();
  renderCalibrationNote();
  renderCare();
  placeThresholdMarks();
  if (!wantPreview()) clearPreview();
  if (!running) {
    setStage(run.stopMessage ?? IDLE_MESSAGE);
    $("fpsNow").textContent = DASH;
    $("inferMs").textContent = DASH;
  }
  renderBlinkTile();
  queueRender();
}

function renderCameraSelect() {
  const select = $("setCamera");
  const settings = snap.settings;
  const cameras = snap.cameras ?? [];
  const choice = settings.cameraId ?? "";
  const options = [{ value: "", label: t("自動（既定のカメラ）") }];
  for (const camera of cameras) options.push({ value: camera.id, label: camera.label });
  if (choice !== "" && !cameras.some((camera) => camera.id === choice)) {
    const label = settings.cameraLabel ? t("{0}（未接続）", settings.cameraLabel) : t("前回選んだカメラ（未接続）");
    options.push({ value: choice, label });
  }
  const signature = JSON.stringify(options.map((o) => [o.value, o.label]));
  if (select.dataset.signature !== signature) {
    select.replaceChildren(
      ...options.map((o) => {
        const option = document.createElement("option");
        option.value = o.value;
        option.textContent = o.label;
        return option;
      }),
    );
    select.dataset.signature = signature;
  }
  select.value = choice;
  select.disabled = run.busy;
}

function renderDeviceNote() {
  const parts = [];
  if (snap.running && run.startNote) parts.push(run.startNote);
  const cameraId = snap.settings.cameraId;
  if (!snap.running && cameraId != null && cameraId !== "" && !(snap.cameras ?? []).some((c) => c.id === cameraId)) {
    parts.push(t("選んだカメラが接続されていません。このまま開始すると既定のカメラを使います。"));
  }
  $("deviceNote").textContent = parts.join(" ");
}

// ===================================================================================
// Spine: events
// ===================================================================================

function onSession(event) {
  switch (event.type) {
    case "live":
      onLive(event);
      break;
    case "second":
      liveView.status = event.status;
      refreshViews();
      break;
    case "invite":
      refreshViews();
      break;
    case "exercise":
      showCareExercise(event);
      break;
    case "exerciseDone":
      showCareDone(event);
      refreshViews();
      break;
    case "exerciseCancelled":
      endCareRoutine();
      break;
    case "calibrationProgress":
      if (care.mode === "calibration") showCalibrationStep(event);
      break;
    case "calibrationDone": {
      const baseline = event.baseline ?? {};
      snap.baselineAt = baseline.at ?? null;
      snap.baselineHasRange = baseline.range !== null && baseline.range !== undefined;
      snap.baselineHasHead = baseline.drop != null && baseline.yaw != null;
      snap.baselineCount = Math.max(1, snap.baselineCount ?? 0);
      showCalibrationDone(event);
      renderSnapshot();
      break;
    }
    case "calibrationFailed":
      showCalibrationFailed();
      renderSnapshot();
      break;
    default:
      break;
  }
}

async function onStarted(payload) {
  snap = await zuvo.invoke("snapshot");
  // Events handled while the snapshot was on its way may be newer than it: the event wins.
  snap.running = true;
  snap.source = payload.source;
  snap.baselineAt = payload.baselineAt;
  run.startNote = payload.note ?? "";
  run.stopMessage = null;
  liveView.seenFace = false;
  careRunStarted();
  setStage(t("顔を探しています…"));
  renderSnapshot();
  if (run.calibrateOnStart) {
    run.calibrateOnStart = false;
    if (snap.baselineAt == null) setTimeout(startCalibration, 1500);
  }
}

async function onStopped(payload) {
  run.stopMessage = payload.message ?? null;
  liveView.live = null;
  liveView.mesh = null;
  liveView.status = null;
  run.startNote = "";
  clearPreview();
  liveView.preview.reported = false;
  careRunStopped();
  snap = await zuvo.invoke("snapshot");
  snap.running = false;
  liveView.faceState = null;
  renderSnapshot();
  refreshViews();
}

// ===================================================================================
// Spine: settings and the measuring toggle
// ===================================================================================

async function updateSettings(patch) {
  const settings = { ...snap.settings, ...patch };
  snap = await zuvo.invoke("set_settings", { settings });
  renderSnapshot();
}

// Starts measuring, then calibrates once the run has started (the end of the first-run guide).
function measureAndCalibrate() {
  run.calibrateOnStart = true;
  toggleMeasuring();
}

async function toggleMeasuring() {
  if (run.busy) return;
  run.busy = true;
  $("toggleBtn").disabled = true;
  try {
    if (snap.running) {
      await zuvo.invoke("stop_measuring");
    } else {
      run.stopMessage = null;
      setStage(t("カメラを起動しています…"));
      await zuvo.invoke("start_measuring");
    }
  } finally {
    run.busy = false;
    $("toggleBtn").disabled = false;
  }
}

// ===================================================================================
// Spine: bindings
// ===================================================================================

function bind() {
  $("toggleBtn").addEventListener("click", () => toggleMeasuring());
  $("settingsBtn").addEventListener("click", () => zuvo.invoke("open_settings_window"));
  $("calibBtn").addEventListener("click", () => startCalibration());
  $("careQuit").addEventListener("click", () => closeCare());
  $("careDlg").addEventListener("close", () => closeCare());

  const select = $("setCamera");
  select.addEventListener("change", () => {
    const id = select.value;
    const camera = (snap.cameras ?? []).find((c) => c.id === id);
    updateSettings({ cameraId: id === "" ? null : id, cameraLabel: camera ? camera.label : "" });
  });
  select.addEventListener("pointerdown", async () => {
    const fresh = await zuvo.invoke("snapshot");
    snap.cameras = fresh.cameras;
    renderCameraSelect();
    renderDeviceNote();
  });

  const rangeButtons = document.querySelectorAll("[data-range]");
  for (const button of rangeButtons) {
    button.addEventListener("click", () => {
      dayViews.range = button.dataset.range;
      for (const other of rangeButtons) other.setAttribute("aria-pressed", other === button ? "true" : "false");
      refreshViews();
    });
  }
}

// ===================================================================================
// Spine: forced update
// ===================================================================================

function showUpdateRequired(update) {
  const store = update.storeName ?? null;
  const canOpen = !!update.canOpenStore;
  const lead = $("updateLead");
  const open = $("updateOpen");
  const noStore = $("updateNoStore");
  if (store) {
    lead.textContent = t("このバージョンの Zuvo は使えなくなりました。{0} で新しいバージョンにアップデートしてから、もう一度開いてください。", store);
    open.textContent = t("{0} を開く", store);
    noStore.textContent = t("{0} で「Zuvo」を探してアップデートしてください。", store);
  } else if (canOpen) {
    lead.textContent = t("このバージョンの Zuvo は使えなくなりました。ダウンロードページから新しいバージョンを入れ直して、もう一度開いてください。");
    open.textContent = t("ダウンロードページを開く");
    noStore.textContent = "";
  } else {
    lead.textContent = t("このバージョンの Zuvo は使えなくなりました。新しいバージョンにアップデートしてから、もう一度開いてください。");
    open.textContent = "";
    noStore.textContent = "";
  }
  open.hidden = !canOpen;
  noStore.hidden = !(store && !canOpen);

  run.updateRequired = true;
  const dialog = $("updateDlg");
  if (dialog.open) return;
  for (const other of document.querySelectorAll("dialog[open]")) other.close();
  dialog.showModal();
}

// The update dialog cannot be dismissed. Refusing its cancel event is not enough: from the
// second Esc without a user gesture between, the browser closes a modal dialog without
// asking, so the key itself is refused before the dialog's own handling, on the document in
// the capture phase wherever the focus is. A close that happens anyway is undone.
function keepUpdateDialogOpen() {
  const dialog = $("updateDlg");
  document.addEventListener(
    "keydown",
    (event) => {
      if (event.key === "Escape" && dialog.open) event.preventDefault();
    },
    true,
  );
  dialog.addEventListener("cancel", (event) => event.preventDefault());
  dialog.addEventListener("close", () => {
    if (run.updateRequired) dialog.showModal();
  });
}

// ===================================================================================
// Live view
// ===================================================================================

function gaugeInput(gauge, event) {
  const value = gauge.key === "posture" ? event.posture?.score : event.scores?.[gauge.key];
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

function buildGauges() {
  const host = $("gauges");
  for (const gauge of GAUGES) {
    const row = document.createElement("div");
    row.className = "gauge " + gauge.key;
    const label = document.createElement("span");
    label.className = "gauge-label";
    label.textContent = gauge.label;
    const track = document.createElement("div");
    track.className = "gauge-track";
    // The fill is as wide as the track and slides in from the left inside a clip, so a new
    // value moves it (a transform) and lays nothing out again.
    const clip = document.createElement("div");
    clip.className = "gauge-clip";
    const fill = document.createElement("div");
    fill.className = "gauge-fill";
    clip.append(fill);
    const mark = document.createElement("div");
    mark.className = "gauge-mark";
    track.append(clip, mark);
    const value = document.createElement("span");
    value.className = "gauge-value";
    value.textContent = DASH;
    row.append(label, track, value);
    host.append(row);
    gauge.fill = fill;
    gauge.mark = mark;
    gauge.value = value;
    gauge.shown = null; // the transform on show
    gauge.good = false;
  }
}

function placeThresholdMarks() {
  const thresholds = snap.settings?.thresholds ?? {};
  for (const gauge of GAUGES) {
    if (!gauge.mark) continue;
    const threshold = thresholds[gauge.key];
    if (typeof threshold === "number") gauge.mark.style.left = threshold * 100 + "%";
  }
}

function wantPreview() {
  return !!(snap && snap.running && snap.settings?.preview);
}

function clearPreview() {
  if (liveView.preview.bitmap) liveView.preview.bitmap.close();
  liveView.preview.bitmap = null;
  liveView.preview.seq = null;
  liveView.meshBySeq.clear();
  liveView.preview.epoch += 1;
}

// Writes a text only when it differs from the one on show: an equal write still costs the
// browser a new text node and a layout.
function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

// The window is shown again: the latest frame and readout at once, not at the next event.
function showLiveViewAgain() {
  pullPreview();
  queueRender();
}

function queueRender() {
  if (liveView.renderQueued) return;
  liveView.renderQueued = true;
  requestAnimationFrame(render);
}

function onLive(event) {
  liveView.live = event;
  pullPreview();
  if (event.present) {
    liveView.seenFace = true;
    const now = performance.now();
    const k = liveView.gaugeAt === null ? 1 : 1 - Math.exp(-(now - liveView.gaugeAt) / GAUGE_TAU_MS);
    liveView.gaugeAt = now;
    for (const gauge of GAUGES) {
      const input = gaugeInput(gauge, event);
      if (input === null) {
        liveView.gaugeValues.delete(gauge.key);
        continue;
      }
      const previous = liveView.gaugeValues.has(gauge.key) ? liveView.gaugeValues.get(gauge.key) : input;
      liveView.gaugeValues.set(gauge.key, previous + (input - previous) * k);
    }
  } else {
    liveView.gaugeAt = null;
    liveView.gaugeValues.clear();
  }
  queueRender();
}

function onMesh(payload) {
  // A face-lost event carries null or an empty list; both mean no face.
  const points = Array.isArray(payload?.points) && payload.points.length ? payload.points : null;
  liveView.mesh = points;
  const seq = payload?.seq;
  if (points && typeof seq === "number" && Number.isFinite(seq)) {
    liveView.meshBySeq.delete(seq);
    liveView.meshBySeq.set(seq, points);
    while (liveView.meshBySeq.size > MESH_KEEP) liveView.meshBySeq.delete(liveView.meshBySeq.keys().next().value);
  }
  queueRender();
}

function onPerf(payload) {
  const inferMs = payload?.inferMs;
  setText($("inferMs"), typeof inferMs === "number" && Number.isFinite(inferMs) ? ONE_DECIMAL_FORMAT.format(inferMs) : DASH);
  const fps = payload?.fps;
  setText($("fpsNow"), typeof fps === "number" && Number.isFinite(fps) ? String(Math.round(fps)) : DASH);
}

async function pullPreview() {
  // Nobody sees a hidden window's frames; showing it again pulls one at once.
  if (liveView.preview.busy || document.hidden || !wantPreview()) return;
  liveView.preview.busy = true;
  liveView.preview.count += 1;
  // A frame that arrives after the run stopped, after a new run began or after the preview
  // was switched off belongs to nothing on show: it is dropped, and so is its outcome.
  const epoch = liveView.preview.epoch;
  const current = () => epoch === liveView.preview.epoch && wantPreview();
  try {
    const response = await fetch(FRAME_URL + "?n=" + liveView.preview.count, { cache: "no-store" });
    if (response.status !== 200) return;
    const header = response.headers.get("X-Seq");
    const seq = header === null || header.trim() === "" ? NaN : Number(header);
    const bitmap = await createImageBitmap(await response.blob());
    if (!current()) {
      bitmap.close();
      return;
    }
    if (liveView.preview.bitmap) liveView.preview.bitmap.close();
    liveView.preview.bitmap = bitmap;
    liveView.preview.seq = Number.isFinite(seq) ? seq : null;
    if (!liveView.preview.reported) {
      liveView.preview.reported = true;
      report("映像を表示できた（" + bitmap.width + "x" + bitmap.height + "）"); // i18n-ignore
    }
    queueRender();
  } catch (error) {
    if (epoch === liveView.preview.epoch && !liveView.preview.reported) {
      liveView.preview.reported = true;
      report("映像を取れない: " + (error?.message ?? error)); // i18n-ignore
    }
  } finally {
    liveView.preview.busy = false;
  }
}

function render() {
  liveView.renderQueued = false;
  if (!snap) return;
  setFace(currentFaceState());
  const present = !!(liveView.live && liveView.live.present);
  const thresholds = snap.settings?.thresholds ?? {};
  for (const gauge of GAUGES) {
    if (!gauge.fill) continue;
    const measured = present && liveView.gaugeValues.has(gauge.key);
    const v = measured ? Math.min(1, liveView.gaugeValues.get(gauge.key)) : 0;
    const shown = v < 0.01 ? "translateX(-100%)" : `translateX(${v * 100 - 100}%)`;
    if (gauge.shown !== shown) {
      gauge.shown = shown;
      gauge.fill.style.transform = shown;
    }
    const good = measured && v >= thresholds[gauge.key];
    if (gauge.good !== good) {
      gauge.good = good;
      gauge.fill.classList.toggle("good", good);
    }
    setText(gauge.value, measured ? String(Math.round(v * 100)) : DASH);
  }
  if (snap.running) {
    if (!present) setStage(liveView.seenFace ? t("顔が見つかりません。カメラの正面に戻ると計測を再開します。") : t("顔を探しています…"));
    else if (!snap.settings?.mesh && !snap.settings?.preview) setStage(t("映像と輪郭線は非表示です。計測は続いています。"));
    else setStage(null);
  }
  drawStage();
  renderPoseTiles();
}

function drawStage() {
  const w = overlay.width;
  const h = overlay.height;
  const running = !!snap.running;
  const bitmap = running && wantPreview() ? liveView.preview.bitmap : null;
  const videoDrawn = bitmap !== null;
  let points = null;
  if (running && snap.settings?.mesh) {
    points = videoDrawn && liveView.preview.seq !== null && liveView.meshBySeq.has(liveView.preview.seq) ? liveView.meshBySeq.get(liveView.preview.seq) : liveView.mesh;
    if (points && !points.length) points = null;
  }
  if (liveView.drawn.running === running && liveView.drawn.bitmap === bitmap && liveView.drawn.points === points &&
      liveView.drawn.width === w && liveView.drawn.height === h) {
    return;
  }
  Object.assign(liveView.drawn, { running, bitmap, points, width: w, height: h });
  const ctx = overlayContext;
  ctx.clearRect(0, 0, w, h);
  if (videoDrawn) {
    ctx.save();
    ctx.translate(w, 0);
    ctx.scale(-1, 1);
    ctx.drawImage(bitmap, 0, 0, w, h);
    ctx.restore();
  }
  if (!points) return;
  ctx.strokeStyle = "rgba(255, 255, 255, 0.85)";
  ctx.lineWidth = Math.max(1.5, w / 420);
  ctx.beginPath();
  for (let i = 0; i + 1 < CONTOURS.length; i += 2) {
    const a = points[CONTOURS[i]];
    const b = points[CONTOURS[i + 1]];
    if (!a || !b) continue;
    ctx.moveTo((1 - a[0]) * w, a[1] * h);
    ctx.lineTo((1 - b[0]) * w, b[1] * h);
  }
  ctx.stroke();
}

function renderPoseTiles() {
  const present = !!(liveView.live && liveView.live.present);
  const hasBaseline = snap.baselineAt !== null && snap.baselineAt !== undefined;
  const calibrateFirst = t("キャリブレーションをすると測れます");
  if (!present || liveView.live.distance === null || liveView.live.distance === undefined) {
    setText($("distance"), DASH);
    setText($("posture"), DASH);
    setText($("postureNote"), hasBaseline ? "" : calibrateFirst);
    setMeasureText($("distanceNote"), DISTANCE_GUIDE);
    return;
  }
  setMeasureText($("distance"), t("約 {0} cm", Math.round(liveView.live.distance)));
  const closeness = liveView.live.closeness;
  if (hasBaseline && typeof closeness === "number" && Number.isFinite(closeness)) {
    const diff = Math.round((closeness - 1) * 100);
    const comparison = diff === 0 ? t("記録時と同じ") : diff > 0 ? t("記録時より {0}% 近い", diff) : t("記録時より {0}% 遠い", -diff);
    setMeasureText($("distanceNote"), comparison + SEP + DISTANCE_GUIDE);
  } else {
    setMeasureText($("distanceNote"), DISTANCE_GUIDE);
  }
  const posture = liveView.live.posture;
  if (!posture) {
    setText($("posture"), DASH);
    setText($("postureNote"), calibrateFirst);
    return;
  }
  setText($("posture"), posture.issue ? POSTURE_ISSUES[posture.issue] ?? DASH : t("元の姿勢の近く"));
  const angles = [];
  if (liveView.live.pitch != null) angles.push(t("うつむき {0}", signed(Math.round(liveView.live.pitch))));
  if (liveView.live.roll != null) angles.push(t("かしげ {0}", signed(Math.round(liveView.live.roll))));
  if (liveView.live.yaw != null) angles.push(t("横向き {0}", signed(Math.round(liveView.live.yaw))));
  setMeasureText($("postureNote"), angles.join(SEP));
}

function renderBlinkTile() {
  const rate = $("blinkRate");
  const note = $("blinkNote");
  if ((snap.settings?.fps ?? 0) < MIN_BLINK_FPS) {
    setText(rate, DASH);
    setMeasureText(note, t("15 fps 以上で計測"));
    return;
  }
  setMeasureText(note, t("直近 60 秒") + SEP + t("ふだんは 18〜22 回/分ほど"));
  // Stopped, the last run's rate is no live value any more: the tile agrees with the others.
  if (!snap.running || !liveView.status) setMeasureText(rate, DASH);
  else if (liveView.status.blinkPerMin === null || liveView.status.blinkPerMin === undefined) setMeasureText(rate, t("計測中…"));
  else setMeasureText(rate, t("{0} 回/分", Math.round(liveView.status.blinkPerMin)));
}

function renderSinceSmile(reply) {
  const presentSec = reply.summary?.presentSec ?? 0;
  const since = reply.status?.sinceSmileSec;
  const shown = !snap?.running || presentSec === 0 || typeof since !== "number" ? DASH : formatClock(since);
  setMeasureText($("sinceSmile"), shown);
}

// ===================================================================================
// Care routines, calibration and research notes
// ===================================================================================

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function livePresent() {
  return liveView.live ? !!liveView.live.present : true;
}

function buildRoutines() {
  const host = $("routines");
  for (const routine of snap.routines ?? []) {
    const card = element("article", "routine");
    const figure = element("div", "routine-guide");
    const pose = Object.hasOwn(ROUTINE_POSE, routine.id) ? ROUTINE_POSE[routine.id] : "idle";
    createGuide(figure, { ring: false }).setPose(pose);
    const text = element("div", "routine-text");
    text.append(element("h3", "", routine.title), element("p", "", routine.summary));
    const why = element("p", "routine-why", routine.why);
    const evidenceLink = element("button", "link", t("根拠を見る"));
    evidenceLink.type = "button";
    evidenceLink.addEventListener("click", () => showEvidence(routine.findings?.[0]));
    why.append(" ", evidenceLink);
    const start = element("button", "btn", t("はじめる（約 {0} 秒）", routine.seconds));
    start.type = "button";
    start.dataset.routine = routine.id;
    start.addEventListener("click", () => startCare(routine.id));
    card.append(figure, text, why, start);
    host.append(card);
  }
}

function buildEvidence(evidence) {
  $("evidenceCaveat").textContent = evidence.caveat ?? "";
  const list = $("evidenceList");
  const findings = evidence.findings ?? [];
  for (const level of evidence.levels ?? []) {
    const group = element("section", `evidence-group level-${level.id}`);
    group.append(element("h3", "", level.label));
    for (const finding of findings.filter((f) => f.level === level.id)) {
      group.append(evidenceItem(finding));
    }
    list.append(group);
  }
}

function evidenceItem(finding) {
  const item = element("article", "evidence-item");
  item.id = `ev-${finding.id}`;
  item.append(element("h4", "", finding.topic), element("p", "", finding.known));
  for (const [label, text] of [[t("このアプリでは"), finding.usage], [t("限界"), finding.caveat]]) {
    if (!text) continue;
    const line = element("p", "evidence-line");
    line.append(element("b", "", label), text);
    item.append(line);
  }
  const sources = element("div", "evidence-sources");
  (finding.sources ?? []).forEach((source, index) => {
    const button = element("button", "source", source.cite);
    button.type = "button";
    button.title = source.url ?? "";
    button.addEventListener("click", () => zuvo.invoke("open_source", { finding: finding.id, index }));
    sources.append(button);
  });
  item.append(sources);
  return item;
}

function showEvidence(id) {
  $("evidence").open = true;
  const item = id == null ? null : $(`ev-${id}`);
  if (!item) return;
  item.scrollIntoView({ behavior: "smooth", block: "start" });
  // Reading the width makes the browser see the item without the class, so the highlight
  // plays again when the same finding is chosen twice.
  item.classList.remove("flash");
  void item.offsetWidth;
  item.classList.add("flash");
}

// Whether the dialog shows a routine or a calibration that is still going on.
const careBusy = () => care.mode === "routine" || care.mode === "calibration";

function setCareMode(mode) {
  care.mode = mode;
  clearTimeout(care.closeTimer);
  care.closeTimer = null;
}

// The end view stays for showMs, then the dialog closes by itself.
function showCareResult(showMs) {
  setCareMode("result");
  $("careQuit").textContent = t("閉じる");
  care.closeTimer = setTimeout(closeCare, showMs);
}

async function startCare(routineId) {
  if (careBusy() || !snap?.running) return;
  const state = await zuvo.invoke("exercise_start", { routine: routineId });
  if (!state) return;
  openCare(state);
}

function openCare(state) {
  setCareMode("routine");
  $("careQuit").textContent = t("やめる|取り消す");
  carePlayer.showExercise(state, livePresent());
  const dialog = $("careDlg");
  if (!dialog.open) dialog.showModal();
}

function showCareExercise(event) {
  if (care.mode === "routine") carePlayer.showExercise(event, livePresent());
}

function showCareDone(event) {
  if (care.mode !== "routine") return;
  carePlayer.showDone(event);
  showCareResult(CARE_DONE_SHOW_MS);
}

// The routine on show was cancelled elsewhere (the tray, the coach panel).
function endCareRoutine() {
  if (care.mode !== "routine") return;
  setCareMode("closed");
  closeCare();
}

// Closes the dialog; a routine or calibration still going on is cancelled.
function closeCare() {
  // Neither is awaited; the back end sends no event for either.
  if (care.mode === "routine") zuvo.invoke("exercise_cancel");
  if (care.mode === "calibration") zuvo.invoke("calibrate_cancel");
  setCareMode("closed");
  const dialog = $("careDlg");
  // Its close event runs this again, which then finds nothing to do.
  if (dialog.open) dialog.close();
  if (snap) $("calibBtn").disabled = !snap.running;
}

function careRunStarted() {
  care.calibrationFailed = false;
}

// The run stopped: what the dialog showed ended with it, and there is nothing to cancel.
function careRunStopped() {
  care.calibrationFailed = false;
  setCareMode("closed");
  closeCare();
}

async function startCalibration() {
  if (!snap?.running || careBusy()) return;
  const accepted = await zuvo.invoke("calibrate");
  if (!accepted) return;
  openCalibration();
}

function openCalibration() {
  setCareMode("calibration");
  care.calibrationFailed = false;
  $("calibBtn").disabled = true;
  $("careQuit").textContent = t("やめる|取り消す");
  showCalibrationStep({
    phase: "neutral",
    index: 0,
    total: Object.keys(CALIBRATION_STEPS).length,
    progress: 0,
    totalRemainingMs: CALIBRATION_MS,
  });
  if (snap) renderCalibrationNote();
  const dialog = $("careDlg");
  if (!dialog.open) dialog.showModal();
}

function showCalibrationStep(event) {
  if (!Object.hasOwn(CALIBRATION_STEPS, event.phase)) return;
  const step = CALIBRATION_STEPS[event.phase];
  const present = livePresent();
  carePlayer.showStep({
    pose: step.pose,
    eyebrow: CALIBRATION_LABEL + SEP + `${event.index + 1} / ${event.total}`,
    title: step.title,
    hint: present ? step.hint : NO_FACE_HINT,
    big: false,
    progress: event.progress,
    onTarget: present,
    index: event.index,
    total: event.total,
    remaining: t("あと {0} 秒", Math.max(1, Math.ceil(event.totalRemainingMs / 1000))),
  });
}

function showCalibrationDone(event) {
  care.calibrationFailed = false;
  if (care.mode !== "calibration") return;
  const weak = Array.isArray(event.weak) ? event.weak : [];
  if (weak.length) {
    const names = NAME_LIST_FORMAT.format(weak.map((phase) => CALIBRATION_STEPS[phase]?.quoted ?? String(phase)));
    showCalibrationResult("done", t("記録しました"), t("{0}は動きが小さく測れなかったので、標準の幅を使います。", names), 5000);
  } else {
    showCalibrationResult("done", t("記録しました"), t("あなたの表情の幅に合わせて、バーと判定を調整しました。"), CARE_DONE_SHOW_MS);
  }
}

function showCalibrationFailed() {
  care.calibrationFailed = true;
  if (care.mode !== "calibration") return;
  showCalibrationResult("idle", t("記録できませんでした"), t("顔が十分に映りませんでした。カメラの正面で、もう一度お試しください。"), 5000);
}

function showCalibrationResult(pose, title, hint, showMs) {
  const done = pose === "done";
  carePlayer.guide.setPose(pose);
  carePlayer.guide.setProgress(done ? 1 : 0);
  carePlayer.guide.setOnTarget(done);
  carePlayer.setText({ eyebrow: CALIBRATION_LABEL, title, hint, big: false });
  carePlayer.setProgressVisible(false);
  showCareResult(showMs);
}

function renderCare() {
  if (!snap) return;
  const running = !!snap.running;
  for (const button of document.querySelectorAll("[data-routine]")) button.disabled = !running;
  const habit = snap.habit ?? {};
  let line = t("今日 {0} 回", habit.today ?? 0);
  if (habit.streak >= 2) line += SEP + tCount("{0} 日つづいています", habit.streak);
  setMeasureText($("habitLine"), line);
  $("careNote").textContent = careNote(running, habit);
}

function careNote(running, habit) {
  if (!running) return t("計測を始めると、ケアを始められます。お誘いも届くようになります。");
  if (habit.nextInviteSec == null) {
    return t("今日のお誘いは、もう十分に届けました。気が向いたら、上から選んで始められます。");
  }
  const frequency = (snap.frequencies ?? []).find((f) => f.id === snap.settings?.frequency);
  const label = frequency?.label ?? "";
  if (habit.nextInviteSec < 90) return t("お誘いの頻度は「{0}」です。まもなく次のお誘いが届きます。", label);
  const minutes = Math.max(1, Math.round(habit.nextInviteSec / 60));
  return t("お誘いの頻度は「{0}」です。席にいる時間で、あと約 {1} 分で次のお誘いが届きます。", label, minutes);
}

function renderCalibrationNote() {
  if (!snap) return;
  $("calibNote").textContent = calibrationNote();
}

function calibrationNote() {
  if (care.calibrationFailed) return t("顔が十分に映らなかったため、記録できませんでした。もう一度お試しください。");
  if (snap.baselineAt != null && snap.baselineHasRange) {
    const when = formatDateTime(snap.baselineAt);
    return snap.baselineHasHead
      ? t("キャリブレーション済みです（{0}）。バーは、あなたの表情の幅に合わせてあります。姿勢は、このときの姿勢を「元の姿勢」として見ています。", when)
      : t("キャリブレーション済みです（{0}）。バーは、あなたの表情の幅に合わせてあります。もう一度キャリブレーションをすると、頭の高さと横向きも姿勢に含めます。", when);
  }
  if (snap.baselineAt != null) {
    return t("ふだんの表情だけを記録してあります。キャリブレーションをすると、バーの幅をあなたの表情に合わせ、姿勢も測れるようになります。");
  }
  if ((snap.baselineCount ?? 0) > 0) {
    return t("このカメラでは、まだキャリブレーションをしていません。カメラごとに記録します。");
  }
  return t("まだキャリブレーションをしていません。ふだんの表情と姿勢、笑顔などの動かせる幅を測ると、あなたの顔に合わせて判定し、姿勢も測れるようになります。");
}

// ===================================================================================
// Day views: one views reply refreshes the timeline and its table, today's summary, the
// nudge log, and the live view's and the care section's parts that the reply carries
// ===================================================================================

// Requests are neither serialised nor cancelled, and replies may arrive out of order (a
// range change crossing a once-a-second refresh): a reply is shown only when it is for the
// range chosen now and newer than the one on the page, so an older reply never overwrites a
// newer one. A reply is not dropped merely because a newer request is still on its way:
// when replies take longer than a second, every reply would be overtaken and the views
// would never refresh while measuring.
async function refreshViews() {
  const asked = ++dayViews.asked;
  const askedRange = dayViews.range;
  const reply = await zuvo.invoke("views", { range: askedRange });
  if (asked <= dayViews.shown || askedRange !== dayViews.range) return;
  dayViews.shown = asked;
  liveView.status = reply.status;
  if (snap) snap.habit = reply.habit;
  renderCare();
  renderBlinkTile();
  renderSinceSmile(reply);
  chart.update(reply.buckets);
  renderSummary(reply.summary ?? {});
  renderNudgeLog(reply.nudgeLog ?? []);
}

function renderSummary(summary) {
  setMeasureText($("sumPresent"), formatDuration(summary.presentSec ?? 0));
  setMeasureText($("sumSmile"), formatPct(summary.smileRatio));
  setMeasureText($("sumFurrow"), formatPct(summary.furrowRatio));
  setMeasureText($("sumPosture"), formatPct(summary.postureRatio));
  setMeasureText($("sumBlink"), summary.blinkPerMin == null ? DASH : t("{0} 回/分", Math.round(summary.blinkPerMin)));
  setMeasureText($("sumNudges"), tCount("{0} 回", summary.nudges ?? 0));
  setMeasureText($("sumExercises"), tCount("{0} 回", summary.exercises ?? 0));
}

function renderNudgeLog(entries) {
  const list = $("nudgeLog");
  if (!entries.length) {
    const empty = document.createElement("li");
    empty.className = "empty";
    empty.textContent = t("まだありません。");
    list.replaceChildren(empty);
    return;
  }
  list.replaceChildren(...entries.map((entry) => {
    const item = document.createElement("li");
    const time = document.createElement("time");
    time.dateTime = new Date(entry.t).toISOString();
    time.textContent = clock(entry.t);
    const title = document.createElement("span");
    title.textContent = entry.title;
    item.append(time, title);
    return item;
  }));
}

// ===================================================================================
// First-run guide
// ===================================================================================

// The figure's poses while the guide is open, in order, one every ONBOARD_POSE_MS.
const ONBOARD_POSES = ["smile", "eyesClosed", "tiltSide", "vowelA", "browUp", "tiltOther", "vowelU", "idle"];
const ONBOARD_POSE_MS = 1700;
const ONBOARD_FREQUENCY = "medium";

function buildFrequencyOptions(host, frequencies) {
  for (const frequency of frequencies) {
    const option = element("label", "option");
    const radio = element("input");
    radio.type = "radio";
    radio.name = "obFrequency";
    radio.value = frequency.id;
    radio.checked = frequency.id === ONBOARD_FREQUENCY;
    const text = element("span", "option-text");
    text.append(element("b", "", frequency.label), element("small", "", frequency.description));
    option.append(radio, text);
    host.append(option);
  }
}

// createOnboarding(dialog, deps) fills the guide's dialog from the snapshot and returns
// {open}. It starts from its own defaults whatever the settings hold, and once open it is
// left only by finishing it, or when the forced-update dialog takes the page over.
// deps:
//   snapshot()            the latest snapshot;
//   save(choices)         stores the chosen settings; rejects when they were not stored;
//   updateRequired()      whether the forced-update dialog has taken the page over;
//   measureAndCalibrate() starts measuring and calibrates once the run has started.
function createOnboarding(dialog, deps) {
  const steps = [...dialog.querySelectorAll(".ob-step")];
  const dots = [...$("obDots").children];
  const back = $("obBack");
  const next = $("obNext");
  const goals = $("obGoals");
  const frequencies = $("obFrequency");
  const guide = createGuide($("obGuide"), { ring: false });
  let step = 0;
  let poseIndex = 0;
  let poseTimer = null;
  let saving = false; // the choices are on their way to the back end
  let finished = false;
  // Sound is offered only where the build can play it, like the settings window's switch.
  const soundOffered = deps.snapshot().soundAvailable !== false;
  for (const element of dialog.querySelectorAll("[data-sound]")) element.hidden = !soundOffered;

  function stopPoses() {
    clearInterval(poseTimer);
    poseTimer = null;
  }

  function draw() {
    steps.forEach((section, index) => {
      section.hidden = index !== step;
    });
    dots.forEach((dot, index) => dot.classList.toggle("now", index === step));
    back.hidden = step === 0;
    next.textContent = step === steps.length - 1 ? t("計測を開始する") : t("つぎへ");
  }

  async function finish() {
    if (saving) return;
    saving = true;
    stopPoses();
    const chosen = checkedValues(goals);
    const frequency = checkedValues(frequencies)[0] ?? ONBOARD_FREQUENCY;
    const choices = {
      goals: chosen.length ? chosen : (deps.snapshot().routines ?? []).map((routine) => routine.id),
      frequency,
      notify: $("obNotify").checked,
      onboarded: true,
    };
    // A hidden sound choice was never offered: the stored setting stays as it is, as in the
    // settings window.
    if (soundOffered) choices.sound = $("obSound").checked;
    try {
      // A failure leaves the guide on its last step, the figure still; it is reported as
      // an unhandled rejection, and the button tries again.
      await deps.save(choices);
    } finally {
      saving = false;
    }
    // The forced-update dialog took over while the choices were being stored: it has
    // closed the guide already, and measuring cannot start.
    if (deps.updateRequired()) return;
    finished = true;
    dialog.close();
    if (!deps.snapshot().running) deps.measureAndCalibrate();
  }

  function bind() {
    back.addEventListener("click", () => {
      if (saving || step === 0) return;
      step -= 1;
      draw();
    });
    next.addEventListener("click", () => {
      if (step < steps.length - 1) {
        step += 1;
        draw();
      } else {
        finish();
      }
    });
    // Esc never leaves the guide: its key is refused on the document in the capture phase,
    // before the dialog's own handling and wherever the focus is (from the second Esc the
    // browser would close the dialog without a cancel event), the cancel request is
    // refused, and a close that happens anyway is undone. Only the forced-update dialog
    // closes it for good, and then its timer stops with it.
    document.addEventListener(
      "keydown",
      (event) => {
        if (event.key === "Escape" && dialog.open && !finished) event.preventDefault();
      },
      true,
    );
    dialog.addEventListener("cancel", (event) => event.preventDefault());
    dialog.addEventListener("close", () => {
      if (finished) return;
      if (deps.updateRequired()) {
        stopPoses();
        return;
      }
      dialog.showModal();
    });
  }

  function open() {
    guide.setPose(ONBOARD_POSES[0]);
    poseTimer = setInterval(() => {
      poseIndex = (poseIndex + 1) % ONBOARD_POSES.length;
      guide.setPose(ONBOARD_POSES[poseIndex]);
    }, ONBOARD_POSE_MS);
    step = 0;
    draw();
    dialog.showModal();
  }

  buildGoalChips(goals, deps.snapshot().routines ?? [], "obGoal");
  for (const box of goals.querySelectorAll("input")) box.checked = true;
  buildFrequencyOptions(frequencies, deps.snapshot().frequencies ?? []);
  bind();
  return { open };
}

// ===================================================================================
// Start-up, once every constant of the module above is initialised
// ===================================================================================

async function main() {
  const first = await zuvo.invoke("snapshot");
  snap = first;
  buildGauges();
  buildRoutines();
  const evidence = await zuvo.invoke("evidence_list");
  buildEvidence(evidence);
  report("画面の準備ができた（ケア " + (snap.routines ?? []).length + " 種類、根拠 " + (evidence?.findings ?? []).length + " 件）"); // i18n-ignore
  bind();

  await zuvo.listen("started", (e) => onStarted(e.payload));
  await zuvo.listen("stopped", (e) => onStopped(e.payload));
  await zuvo.listen("session", (e) => onSession(e.payload));
  await zuvo.listen("mesh", (e) => onMesh(e.payload));
  await zuvo.listen("perf", (e) => onPerf(e.payload));
  await zuvo.listen("update-required", (e) => showUpdateRequired(e.payload));
  await zuvo.listen("settings", (e) => {
    snap = e.payload;
    renderSnapshot();
  });
  await reloadOnLocaleChange();
  await zuvo.listen("day-cleared", () => refreshViews());

  for (const link of document.querySelectorAll("[data-page]")) {
    link.addEventListener("click", () => zuvo.invoke("open_page", { page: link.dataset.page }));
  }
  $("appVersion").textContent = t("バージョン {0}", snap.version);

  $("noticesBtn").addEventListener("click", async () => {
    const text = $("noticesText");
    if (text.textContent === "") text.textContent = await zuvo.invoke("notices");
    $("noticesDlg").showModal();
  });
  $("noticesClose").addEventListener("click", () => $("noticesDlg").close());

  $("updateOpen").addEventListener("click", () => zuvo.invoke("open_store"));
  keepUpdateDialogOpen();

  renderSnapshot();
  refreshViews();

  if (snap.exercise && snap.exerciseInApp) openCare(snap.exercise);
  else if (snap.calibrating) openCalibration();

  document.addEventListener("visibilitychange", () => {
    if (document.hidden) return;
    refreshViews();
    showLiveViewAgain();
  });

  const update = first.update ?? (await zuvo.invoke("snapshot")).update;
  if (update) showUpdateRequired(update);
  else if (snap.settings.onboarded === false) {
    createOnboarding($("onboard"), {
      snapshot: () => snap,
      save: updateSettings,
      updateRequired: () => run.updateRequired,
      measureAndCalibrate,
    }).open();
  }
}

main();
