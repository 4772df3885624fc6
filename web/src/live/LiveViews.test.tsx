import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDocumentStore, type DocumentStore } from "../documents/documentStore";
import { setLocale } from "../i18n";
import { ChangePills } from "./ChangePills";
import { createChangePills, type ChangePills as ChangePillsModel } from "./changePills";
import { ExternalChangeBar } from "./ExternalChangeBar";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLElement;
let root: Root;
let documents: DocumentStore;

beforeEach(() => {
  setLocale("en");
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  documents = createDocumentStore();
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

function press(el: Element, button = 0): MouseEvent {
  const event = new MouseEvent("mousedown", { bubbles: true, cancelable: true, button });
  act(() => el.dispatchEvent(event));
  return event;
}

const click = (el: Element, detail: number) =>
  act(() => el.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, detail })));

const buttons = () => [...container.querySelectorAll("button")];

describe("the external-change bar", () => {
  let id: string;
  const controller = { loadExternal: vi.fn(), keepMine: vi.fn() };

  beforeEach(() => {
    controller.loadExternal.mockReset();
    controller.keepMine.mockReset();
    id = documents.getState().openDoc("/n.md", "A");
    act(() => root.render(<ExternalChangeBar documents={documents} docId={id} controller={controller} />));
  });

  it("shows while the document holds a disk version, and goes when it is dropped", () => {
    expect(container.innerHTML).toBe("");
    act(() => documents.getState().setExternal(id, "B"));
    const bar = container.querySelector(".external-bar");
    expect(bar?.getAttribute("role")).toBe("alert");
    expect(bar?.querySelector(".external-bar-text")?.textContent).toBe("This file was changed outside Quelnor");
    expect(buttons().map((b) => [b.className, b.textContent, b.dataset.primary])).toEqual([
      ["external-bar-btn", "Load External Version", "true"],
      ["external-bar-btn", "Keep My Changes", undefined],
    ]);
    act(() => documents.getState().clearExternal(id));
    expect(container.innerHTML).toBe("");
  });

  it("acts on a primary press without taking the focus, and on a keyboard click only", () => {
    act(() => documents.getState().setExternal(id, "B"));
    const [load, keep] = buttons();
    if (!load || !keep) throw new Error("buttons missing");

    expect(press(load, 2).defaultPrevented).toBe(false);
    click(load, 1); // the click that follows a pointer press
    expect(controller.loadExternal).not.toHaveBeenCalled();

    expect(press(load).defaultPrevented).toBe(true);
    expect(controller.loadExternal).toHaveBeenCalledWith(id);

    click(keep, 0);
    expect(controller.keepMine).toHaveBeenCalledWith(id);
    expect(controller.loadExternal).toHaveBeenCalledTimes(1);
  });
});

describe("the change pills", () => {
  let pills: ChangePillsModel;
  let a: string;
  let b: string;

  beforeEach(() => {
    pills = createChangePills();
    a = documents.getState().newDoc();
    b = documents.getState().newDoc();
    act(() => root.render(<ChangePills documents={documents} pills={pills} />));
  });

  afterEach(() => act(() => pills.dismiss()));

  it("render for the active document only, one per side with a change", () => {
    act(() => pills.store.setState({ pills: { docId: a, above: true, below: true } }));
    expect(buttons()).toEqual([]);
    act(() => documents.getState().setActive(a));
    expect(buttons().map((el) => [el.className, el.dataset.edge, el.textContent])).toEqual([
      ["change-pill", "top", "Updates above"],
      ["change-pill", "bottom", "Updates below"],
    ]);
    act(() => pills.store.setState({ pills: { docId: a, above: false, below: true } }));
    expect(buttons().map((el) => el.dataset.edge)).toEqual(["bottom"]);
    act(() => documents.getState().setActive(b));
    expect(buttons()).toEqual([]);
  });

  it.each([
    { edge: "top", side: "above", act: (el: Element) => press(el) },
    { edge: "bottom", side: "below", act: (el: Element) => click(el, 0) },
  ])("the $edge pill scrolls to the change $side", ({ edge, side, act: activate }) => {
    const spy = vi.spyOn(pills, "activate").mockImplementation(() => {});
    act(() => pills.store.setState({ pills: { docId: b, above: true, below: true } }));
    const pill = container.querySelector(`[data-edge="${edge}"]`);
    if (!pill) throw new Error("pill missing");
    activate(pill);
    expect(spy).toHaveBeenCalledWith(side);
  });
});
