// Figures of the typing benchmarks: percentiles and the longest gap between frames.

export const sorted = (values) => [...values].sort((a, b) => a - b);
export const pct = (values, p) => {
  const s = sorted(values);
  return s.length ? s[Math.min(s.length - 1, Math.floor(s.length * p))] : NaN;
};
export const median = (values) => pct(values, 0.5);
export const ms = (n) => (Number.isFinite(n) ? `${n.toFixed(0)} ms` : '—');

/** The longest gap between consecutive frames with `from <= end-of-gap` and `start-of-gap <= to`. */
export function longestGap(frames, from = -Infinity, to = Infinity) {
  let longest = 0;
  for (let i = 1; i < frames.length; i++) {
    if (frames[i] < from || frames[i - 1] > to) continue;
    longest = Math.max(longest, frames[i] - frames[i - 1]);
  }
  return longest;
}
