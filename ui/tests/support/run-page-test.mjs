// Runs one page-test file with node's test runner, after checking that what it needs is
// installed, so a missing install fails with a clear line instead of an import error.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { CHROMIUM } from './chromium.js';

const testsDir = join(dirname(fileURLToPath(import.meta.url)), '..');
const file = process.argv[2];
if (!file) {
  console.error('usage: node support/run-page-test.mjs <file.test.mjs>');
  process.exit(2);
}
if (!existsSync(join(testsDir, 'node_modules', 'playwright-core'))) {
  console.error('page tests: ui/tests/node_modules is missing; run scripts/setup.sh (it runs npm ci in ui/tests)');
  process.exit(1);
}
if (!existsSync(CHROMIUM)) {
  console.error(`page tests: ${CHROMIUM} is missing; run scripts/setup.sh (Debian's chromium)`);
  process.exit(1);
}
const result = spawnSync(process.execPath, ['--test', '--test-reporter=spec', file], { stdio: 'inherit', cwd: testsDir });
process.exit(result.status ?? 1);
