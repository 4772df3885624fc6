// Where typewriter mode scrolls to, the same in both editors.

/** The scroll top that puts the caret's middle at the container's middle, within the scrollable range, rounded. */
export function centredScrollTop(
  scrollTop: number,
  caretMiddle: number,
  containerTop: number,
  containerHeight: number,
  scrollHeight: number,
): number {
  const target = scrollTop + caretMiddle - (containerTop + containerHeight / 2);
  return Math.round(Math.max(0, Math.min(target, scrollHeight - containerHeight)));
}
