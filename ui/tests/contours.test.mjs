// The contour table of the live view is MediaPipe's face-landmark contour set, generated
// from the npm package: the committed ui/src/contours.js must be exactly what the generator
// writes from the installed package.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { FaceLandmarker } from '@mediapipe/tasks-vision';
import { contourModuleText, contourIndices, CONTOUR_GROUPS } from './support/contour-table.mjs';
import { CONTOURS } from '../src/contours.js';

test('the committed contour table is what the generator writes from the package', () => {
  const committed = readFileSync(new URL('../src/contours.js', import.meta.url), 'utf8');
  assert.equal(committed, contourModuleText(), 'run: node ui/tests/tools/make-contours.mjs');
});

test('the table holds the six groups as 124 segments in the published order', () => {
  assert.equal(Object.isFrozen(CONTOURS), true);
  assert.deepEqual([...CONTOURS], contourIndices());
  assert.equal(CONTOURS.length, 248);
  assert.equal(Math.max(...CONTOURS), 466);
  assert.ok(CONTOURS.every((i) => Number.isInteger(i) && i >= 0 && i < 478));
  const sizes = Object.fromEntries(CONTOUR_GROUPS.map(([name, key]) => [name, FaceLandmarker[key].length]));
  assert.deepEqual(sizes, { lips: 40, 'left eye': 16, 'left eyebrow': 8, 'right eye': 16, 'right eyebrow': 8, 'face oval': 36 });
  // No iris and no nose: none of the iris points (468 and up) and not the nose tip (1).
  assert.ok(!CONTOURS.includes(1) && CONTOURS.every((i) => i < 468));
});

test('the licence notices credit the package the table comes from', () => {
  const head = readFileSync(new URL('../../app/notices/notices-head.txt', import.meta.url), 'utf8');
  const entry = head.split(/\n(?=\d+\. )/).find((part) => part.includes('@mediapipe/tasks-vision'));
  assert.ok(entry, 'no entry names @mediapipe/tasks-vision');
  assert.match(entry, /FACE_LANDMARKS_CONTOURS/);
  assert.match(entry, /Apache License, Version 2\.0/);
});
