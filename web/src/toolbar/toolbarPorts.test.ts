import { describe, expect, it, vi } from "vitest";
import { createDocumentStore } from "../documents/documentStore";
import { DEFAULT_ACTIVE_STATE } from "../editor/factory/activeState";
import type { ActiveState } from "../editor/factory/types";
import { createToolbarPorts, type ToolbarPortsDeps } from "./toolbarPorts";

function setup(extra: Partial<ToolbarPortsDeps> = {}) {
  const documents = createDocumentStore();
  const id = documents.getState().newDoc();
  let state: ActiveState = DEFAULT_ACTIVE_STATE;
  const wysiwyg = { getActiveState: vi.fn(() => state), run: vi.fn(() => true) };
  const source = { undo: vi.fn(() => true), redo: vi.fn(() => true) };
  const frames: Array<() => void> = [];
  const deps: ToolbarPortsDeps = {
    documents,
    wysiwygOf: () => wysiwyg,
    sourceOf: () => source,
    focusActive: vi.fn(),
    insertImage: vi.fn(() => Promise.resolve()),
    insertAttachment: vi.fn(() => Promise.resolve()),
    notifyError: vi.fn(),
    frame: (callback) => frames.push(callback),
    cancel: vi.fn(),
    ...extra,
  };
  const ports = createToolbarPorts(deps);
  const flush = () => {
    for (const callback of frames.splice(0)) callback();
  };
  return { documents, id, ports, wysiwyg, source, deps, flush, setState: (s: ActiveState) => void (state = s) };
}

describe("the toolbar's ports", () => {
  it("reads the formatting state once per frame and publishes only a change", () => {
    const { ports, wysiwyg, flush, setState } = setup();
    const published = vi.fn();
    ports.activeState.subscribe(published);
    ports.request();
    ports.request();
    flush();
    expect(wysiwyg.getActiveState).toHaveBeenCalledOnce();
    expect(published).toHaveBeenCalledOnce();
    ports.request();
    flush();
    expect(published).toHaveBeenCalledOnce();
    setState({ ...DEFAULT_ACTIVE_STATE, headingLevel: 2 });
    ports.request();
    flush();
    expect(published).toHaveBeenCalledTimes(2);
    expect(ports.activeState.getState().state?.headingLevel).toBe(2);
  });

  it("has no formatting state in source mode, where Undo and Redo reach the source editor", () => {
    const { documents, id, ports, wysiwyg, source, deps, flush } = setup();
    documents.getState().setReady(id, "");
    documents.getState().enterSource(id, "text");
    ports.request();
    flush();
    expect(ports.activeState.getState().state).toBeNull();
    ports.run({ type: "undo" });
    ports.run({ type: "redo" });
    ports.run({ type: "bold" });
    expect([source.undo.mock.calls.length, source.redo.mock.calls.length, wysiwyg.run.mock.calls.length]).toEqual([1, 1, 0]);
    expect(deps.focusActive).toHaveBeenCalledTimes(3);
  });

  it("runs commands on the WYSIWYG editor and focuses it", () => {
    const { ports, wysiwyg, deps } = setup();
    ports.run({ type: "link", href: "https://example.com" });
    expect(wysiwyg.run).toHaveBeenCalledWith({ type: "link", href: "https://example.com" });
    expect(deps.focusActive).toHaveBeenCalledOnce();
  });

  it("reads the full-screen state at the start and after every resize", async () => {
    let on = false;
    let resized: () => void = () => {};
    const { ports } = setup({
      window: {
        isFullscreen: () => Promise.resolve(on),
        setFullscreen: (value: boolean) => Promise.resolve(void (on = value)),
        onResized: (handler) => {
          resized = handler;
          return Promise.resolve(() => {});
        },
      },
    });
    const stop = ports.start();
    await vi.waitFor(() => expect(resized).not.toBeNull());
    on = true;
    resized();
    await vi.waitFor(() => expect(ports.fullScreen.getState().on).toBe(true));
    ports.setFullScreen(false);
    await vi.waitFor(() => expect(ports.fullScreen.getState().on).toBe(false));
    stop();
  });

  it("follows the window's full-screen notification", async () => {
    let changed: (on: boolean) => void = () => {};
    const { ports } = setup({
      window: {
        isFullscreen: () => Promise.resolve(false),
        onFullscreenChanged: (handler) => {
          changed = handler;
          return Promise.resolve(() => {});
        },
      },
    });
    const stop = ports.start();
    await Promise.resolve();
    changed(true);
    expect(ports.fullScreen.getState().on).toBe(true);
    changed(false);
    expect(ports.fullScreen.getState().on).toBe(false);
    stop();
  });

  it("reports a failing full-screen switch", async () => {
    const failure = new Error("no");
    const { ports, deps } = setup({ window: { setFullscreen: () => Promise.reject(failure) } });
    ports.setFullScreen(true);
    await vi.waitFor(() => expect(deps.notifyError).toHaveBeenCalledWith(failure));
  });

  it("counts link requests", () => {
    const { ports } = setup();
    ports.requestLink();
    ports.requestLink();
    expect(ports.linkRequests.getState().count).toBe(2);
  });
});
