// Decorative motion runs only while someone can see it. pauseWhenUnseen(element) marks the
// element with the class "unseen" while it is off the screen (scrolled away, inside a
// closed section or a closed dialog) or while the document is hidden; the style sheets
// pause every animation under that class (animation-play-state), so each one resumes where
// it stopped. Reduced motion is the style sheets' concern and stays as it is.
//
// Used by the guide figure (src/guide.js) and by the pages for their drifting backdrops.

const watched = new Set();
const onScreen = new WeakMap(); // element -> last intersection answer
let observer = null;

function apply(element) {
  const seen = onScreen.get(element) === true && !document.hidden;
  // Written only when it changes, so an answer that changes nothing costs no style work.
  if (element.classList.contains("unseen") === seen) element.classList.toggle("unseen", !seen);
}

function start() {
  observer = new IntersectionObserver((entries) => {
    for (const entry of entries) {
      onScreen.set(entry.target, entry.isIntersecting);
      apply(entry.target);
    }
  });
  document.addEventListener("visibilitychange", () => {
    for (const element of watched) apply(element);
  });
}

export function pauseWhenUnseen(element) {
  if (!element || watched.has(element)) return;
  if (!observer) start();
  watched.add(element);
  // Paused until the first answer says it is on the screen.
  element.classList.add("unseen");
  observer.observe(element);
}
