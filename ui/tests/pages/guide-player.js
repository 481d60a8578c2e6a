// Exposes the figure and the player to the tests, made on fixed hosts.
import { createGuide } from "/src/guide.js";
import { createPlayer } from "/src/player.js";

window.testParts = {
  createGuide,
  createPlayer,
  bigGuide: createGuide(document.getElementById("bigGuide")),
  smallGuide: createGuide(document.getElementById("smallGuide"), { ring: false }),
  player: createPlayer(document.getElementById("player")),
};
document.documentElement.dataset.i18n = "ready";
