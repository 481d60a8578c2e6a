// The exercise player: the guide figure with its progress ring, the current movement's
// name and instruction, and a row of step dots with the remaining time. It shows what it
// is given and keeps no timers. Placed in the main window's care dialog and in the coach
// panel; texts from the back end arrive translated and are shown as they are.
//
// createPlayer(host) fills host and returns
// {guide, setText, setProgressVisible, showStep, showExercise, showDone}. NO_FACE_HINT is the
// hint it shows while no face is in view, for other steps shown in a player.

import { SEP, t, tCount } from "./i18n.js";
import { createGuide } from "./guide.js";

// The hint in place of a step's own while no face is in view.
export const NO_FACE_HINT = t("顔が見つかりません。カメラの正面へどうぞ。");

function el(tag, className) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  return node;
}

export function createPlayer(host) {
  host.classList.add("player");

  const guideBox = el("div", "pl-guide");
  const text = el("div", "pl-text");
  text.setAttribute("aria-live", "polite");
  const eyebrow = el("p", "pl-eyebrow");
  const title = el("h1", "pl-title");
  const hint = el("p", "pl-hint");
  text.append(eyebrow, title, hint);
  const progress = el("div", "pl-progress");
  const dots = el("div", "pl-dots");
  dots.setAttribute("aria-hidden", "true");
  const remaining = el("p", "pl-remaining");
  progress.append(dots, remaining);
  host.replaceChildren(guideBox, text, progress);

  const guide = createGuide(guideBox, { ring: true });

  function setText(texts = {}) {
    eyebrow.textContent = texts.eyebrow ?? "";
    title.textContent = texts.title ?? "";
    hint.textContent = texts.hint ?? "";
    host.dataset.big = texts.big ? "true" : "false";
  }

  function setProgressVisible(visible) {
    progress.hidden = !visible;
  }

  function showStep(step) {
    guide.setPose(step.pose);
    guide.setProgress(step.progress);
    guide.setOnTarget(step.onTarget);
    setText({ eyebrow: step.eyebrow, title: step.title, hint: step.hint, big: step.big === true });
    const total = Math.max(0, Math.trunc(Number(step.total) || 0));
    // Same count: keep the dots so the growing pill and colour changes animate.
    if (dots.children.length !== total) {
      dots.replaceChildren(...Array.from({ length: total }, () => el("span")));
    }
    Array.from(dots.children).forEach((dot, i) => {
      dot.className = i < step.index ? "done" : i === step.index ? "now" : "";
    });
    remaining.textContent = step.remaining ?? "";
    setProgressVisible(true);
  }

  function showExercise(state, present = true) {
    if (!state || !state.step) return;
    const pose = state.step.pose ?? "";
    showStep({
      pose,
      eyebrow: `${state.routineTitle ?? ""}${SEP}${state.index + 1} / ${state.total}`,
      title: state.step.title,
      hint: present === false ? NO_FACE_HINT : state.step.hint,
      big: String(pose).startsWith("vowel"),
      progress: state.progress,
      onTarget: state.onTarget,
      index: state.index,
      total: state.total,
      remaining: state.remainingSec > 0 ? t("あと {0} 秒", state.remainingSec) : t("もうすこし"),
    });
  }

  function showDone(done) {
    guide.setPose("done");
    guide.setProgress(1);
    guide.setOnTarget(true);
    let line = t("今日 {0} 回目", done.today);
    if (done.streak >= 2) line += SEP + tCount("{0} 日つづいています", done.streak);
    setText({
      eyebrow: t("{0} 秒", Math.round(done.elapsedMs / 1000)),
      title: t("おつかれさまでした"),
      hint: line,
      big: false,
    });
    setProgressVisible(false);
  }

  return { guide, setText, setProgressVisible, showStep, showExercise, showDone };
}
