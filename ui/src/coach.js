// The coach panel: a small window that invites the user to a short routine, guides the
// routine when it was begun here, shows a short closing view and then fades out and asks
// the shell to close its window. The back end decides everything about an invitation (it
// expires it, and accepts it on a held smile); the panel only shows progress toward those
// limits with the same numbers and follows the events that report the decisions.
import { reloadOnLocaleChange, report, reportErrors, t, translateDom } from "./i18n.js";
import { pauseWhenUnseen } from "./motion.js";
import { createPlayer } from "./player.js";

// The back end's numbers: an invitation's lifetime and the smile hold that accepts it.
export const INVITE_MS = 25000;
export const SMILE_TO_START_MS = 900;
// How long the done view stays, and how long the fade-out lasts before the window closes.
export const DONE_SHOW_MS = 2800;
export const LEAVE_MS = 320;
// The back end counts at most this much time between two frames toward a held smile.
const SMILE_STEP_CAP_MS = 250;
const LIFE_TICK_MS = 200;
const DEFAULT_SMILE_WANTED = 0.35;

const bridge = window.zuvo;

reportErrors("コーチパネルのエラー: "); // i18n-ignore

translateDom();
document.documentElement.dataset.i18n = "ready";

const card = document.getElementById("card");
const lifeBar = document.getElementById("life");
const player = createPlayer(document.getElementById("player"));
for (const blob of document.querySelectorAll(".blob")) pauseWhenUnseen(blob);

let mode = "loading";
let smileWanted = DEFAULT_SMILE_WANTED;
let smileMs = 0;
let smileAt = null;
let inviteSince = null;
let present = true;
let closing = false;
let lifeTimer = null;
// A press of "はじめる" waits for its answer; a second press meanwhile is not a second accept.
let accepting = false;
// The back end took the invitation on a held smile; its routine's steps are on their way.
let acceptedBySmile = false;

const now = () => performance.now();

function setMode(next) {
  mode = next;
  card.dataset.mode = next;
}

function stopLifeTimer() {
  if (lifeTimer !== null) clearInterval(lifeTimer);
  lifeTimer = null;
}

function showInvite(invite) {
  setMode("invite");
  smileMs = 0;
  smileAt = null;
  inviteSince = now();
  acceptedBySmile = false;
  player.guide.setPose("idle");
  player.guide.setProgress(0);
  player.guide.setOnTarget(null);
  player.setProgressVisible(false);
  player.setText({ eyebrow: t("ひと息いれませんか"), title: invite?.title ?? "", hint: invite?.body ?? "" });
  stopLifeTimer();
  lifeBar.style.transform = "scaleX(1)";
  lifeTimer = setInterval(() => {
    const left = Math.max(0, 1 - (now() - inviteSince) / INVITE_MS);
    lifeBar.style.transform = `scaleX(${left})`;
  }, LIFE_TICK_MS);
}

// Shows how far a held smile has come. The panel never accepts by itself: the back end
// applies the same rule to its own frames and reports the acceptance.
function trackSmile(live) {
  const at = now();
  const dt = smileAt === null ? 0 : Math.min(SMILE_STEP_CAP_MS, at - smileAt);
  smileAt = at;
  const smile = Number(live?.rel?.smile);
  const smiling = live?.present === true && Number.isFinite(smile) && smile >= smileWanted;
  smileMs = smiling ? smileMs + dt : 0;
  player.guide.setPose(smiling ? "smile" : "idle");
  // Never "off": a face that is not smiling yet is no failure.
  player.guide.setOnTarget(smiling ? true : null);
  player.guide.setProgress(smileMs / SMILE_TO_START_MS);
}

function showExercise(state) {
  if (!state || !state.step) return;
  stopLifeTimer();
  setMode("exercise");
  player.showExercise(state, present);
}

function showDone(done) {
  stopLifeTimer();
  setMode("done");
  player.showDone(done);
  setTimeout(leave, DONE_SHOW_MS);
}

function leave() {
  if (closing) return;
  closing = true;
  stopLifeTimer();
  card.classList.add("leaving");
  setTimeout(() => bridge.invoke("coach_close"), LEAVE_MS);
}

function onSession(event) {
  if (closing || !event) return;
  switch (event.type) {
    case "live":
      present = event.present === true;
      if (mode === "invite") trackSmile(event);
      break;
    case "invite":
      showInvite(event.invite);
      break;
    case "inviteClosed":
      if (event.reason === "accepted") acceptedBySmile = true;
      else leave();
      break;
    case "exercise":
      showExercise(event);
      break;
    case "exerciseDone":
      showDone(event);
      break;
    case "exerciseCancelled":
      leave();
      break;
    default:
      break;
  }
}

async function accept() {
  if (closing || accepting) return;
  accepting = true;
  let state;
  try {
    state = await bridge.invoke("invite_accept");
  } finally {
    accepting = false;
  }
  if (closing) return;
  if (state && state.step) {
    showExercise(state);
  } else if (!state && mode === "invite" && !acceptedBySmile) {
    // No invitation was pending any more (it expired just before the press).
    leave();
  }
}

function bindButtons() {
  document.getElementById("startBtn").addEventListener("click", accept);
  document.getElementById("laterBtn").addEventListener("click", () => {
    if (closing) return;
    bridge.invoke("invite_snooze");
    leave();
  });
  document.getElementById("quitBtn").addEventListener("click", () => {
    if (closing) return;
    bridge.invoke("exercise_cancel");
    leave();
  });
  document.getElementById("closeBtn").addEventListener("click", () => {
    if (closing) return;
    if (mode === "invite") bridge.invoke("invite_snooze");
    else if (mode === "exercise") bridge.invoke("exercise_cancel");
    leave();
  });
}

async function main() {
  bindButtons();
  // Listen before asking: the invitation that opened this window was sent before the page
  // existed, so coach_state supplies it, and whatever happens meanwhile arrives as events.
  await bridge.listen("session", (message) => onSession(message.payload));
  await bridge.listen("stopped", () => leave());
  await reloadOnLocaleChange();

  let state = null;
  try {
    state = await bridge.invoke("coach_state");
  } catch (failure) {
    report(`コーチパネルの状態を読めなかった: ${String(failure)}`); // i18n-ignore
  }
  if (state) {
    const wanted = Number(state.smileWanted);
    if (Number.isFinite(wanted)) smileWanted = wanted;
  }
  if (!closing) {
    if (state?.exercise && state.exercise.step) showExercise(state.exercise);
    else if (state?.invite) showInvite(state.invite);
    // The done view of a routine that ended meanwhile leaves by its own timer.
    else if (mode !== "done") leave();
  }
  report(`パネルを表示（${mode}）`); // i18n-ignore
}

main();
