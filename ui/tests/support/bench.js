// What the browser benchmarks in ../bench share: their command line and their figures.

// Prints usage and exits 0 when --help or -h is given. Returns option(name, fallback), which
// reads the number after name (a positive number, or a positive whole number when whole is
// set) and exits 2 with the usage when it is not one.
export function commandLine(usage, { whole = false } = {}) {
  if (process.argv.includes('--help') || process.argv.includes('-h')) {
    console.log(usage);
    process.exit(0);
  }
  return (name, fallback) => {
    const at = process.argv.indexOf(name);
    if (at < 0) return fallback;
    const value = Number(process.argv[at + 1]);
    if (!(whole ? Number.isInteger(value) : Number.isFinite(value)) || value <= 0) {
      console.error(`${name} needs a positive ${whole ? 'whole ' : ''}number\n\n${usage}`);
      process.exit(2);
    }
    return value;
  };
}

// Count, median, 99th percentile (nearest rank) and maximum of a list of durations.
export function stats(values) {
  if (!values.length) return { n: 0, median: NaN, p99: NaN, max: NaN };
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
  return { n: values.length, median: at(0.5), p99: at(0.99), max: sorted[sorted.length - 1] };
}

// A duration in milliseconds in a column of its own; "–" when there is none.
export const ms = (v) => (Number.isFinite(v) ? v.toFixed(3).padStart(8) + ' ms' : '       –');
