import { describe, expect, it, vi } from "vitest";
import { createOutlinePoller } from "./polling";
import type { OutlineSource } from "./polling";
import { DEFAULT_ACTIVE_STATE } from "./activeState";

describe("createOutlinePoller", () => {
  it("reads once per frame and publishes only what changed", () => {
    const frames: (() => void)[] = [];
    const frame = (cb: () => void) => frames.push(cb);
    let headings = [{ level: 1, text: "A", pos: 0 }];
    let current = 0;
    const editor: OutlineSource = {
      headings: vi.fn(() => headings),
      currentHeadingIndex: () => current,
      activeState: () => DEFAULT_ACTIVE_STATE,
    };
    let active: OutlineSource | null = editor;
    const publish = vi.fn();
    const poller = createOutlinePoller(
      () => active,
      publish,
      frame,
      () => {},
    );
    poller.request();
    poller.request();
    expect(frames).toHaveLength(1);
    frames.shift()!();
    expect(publish).toHaveBeenCalledTimes(1);
    poller.request();
    frames.shift()!();
    expect(publish).toHaveBeenCalledTimes(1);
    headings = [{ level: 1, text: "A", pos: 0 }];
    current = 0;
    poller.request();
    frames.shift()!();
    expect(publish).toHaveBeenCalledTimes(1);
    current = -1;
    poller.request();
    frames.shift()!();
    expect(publish).toHaveBeenLastCalledWith({ headings, currentHeading: -1, activeState: DEFAULT_ACTIVE_STATE });
    active = null;
    poller.request();
    frames.shift()!();
    expect(publish).toHaveBeenLastCalledWith({ headings: [], currentHeading: -1, activeState: null });
    poller.request();
    poller.stop();
    expect(publish).toHaveBeenCalledTimes(3);
  });
});
