#!/usr/bin/env node
// Writes ui/src/contours.js from the installed @mediapipe/tasks-vision package.
// Usage: node ui/tests/tools/make-contours.mjs   (after `npm ci` in ui/tests)
import { writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { contourModuleText } from "../support/contour-table.mjs";

if (process.argv.includes("--help")) {
  console.log("usage: node ui/tests/tools/make-contours.mjs\nwrites ui/src/contours.js from @mediapipe/tasks-vision");
  process.exit(0);
}
const target = fileURLToPath(new URL("../../src/contours.js", import.meta.url));
writeFileSync(target, contourModuleText());
console.log("wrote " + target);
