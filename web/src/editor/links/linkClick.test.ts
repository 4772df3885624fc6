import { beforeAll, describe, expect, it, vi } from "vitest";
import { editorsForTests, stubLayout, posOf, pointAt } from "../../test/editors";
import { CMD_HELD } from "./linkClick";

const make = editorsForTests();

beforeAll(() => stubLayout());

function mouse(target: Element, type: string, init: MouseEventInit): MouseEvent {
  const event = new MouseEvent(type, { bubbles: true, cancelable: true, clientX: 0, clientY: 0, ...init });
  target.dispatchEvent(event);
  return event;
}

/** A press and a click, as the engine sends them. */
function click(target: Element, init: MouseEventInit = {}): { down: MouseEvent; up: MouseEvent } {
  const down = mouse(target, "mousedown", { button: 0, detail: 1, ...init });
  mouse(target, "mouseup", { button: 0, detail: 1, ...init });
  return { down, up: mouse(target, "click", { button: 0, detail: 1, ...init }) };
}

async function withLink(markdown: string) {
  const onOpenLink = vi.fn();
  const onOpenWikiLink = vi.fn();
  const opened = await make(markdown, { onOpenLink, onOpenWikiLink });
  return { ...opened, onOpenLink, onOpenWikiLink };
}

describe("Ctrl+click on links", () => {
  it("opens the link mark's href once with Control, never on a plain or a double click", async () => {
    const { view, root, onOpenLink } = await withLink("See [the site](https://example.com/a?b=1 'T') now\n");
    const link = root.querySelector("a[href]")!;
    pointAt(view, posOf(view, "site"));

    const plain = click(link);
    expect(plain.up.defaultPrevented).toBe(true);
    expect(onOpenLink).not.toHaveBeenCalled();

    const held = click(link, { ctrlKey: true });
    expect(held.down.defaultPrevented).toBe(true);
    expect(onOpenLink.mock.calls).toEqual([["https://example.com/a?b=1"]]);

    mouse(link, "click", { button: 0, detail: 2, ctrlKey: true });
    expect(onOpenLink).toHaveBeenCalledTimes(1);
  });

  it("hands an unsafe href to the host as it stands, and prevents middle clicks", async () => {
    const { view, root, onOpenLink } = await withLink("[x](javascript:alert(1))\n");
    const link = root.querySelector("a")!;
    pointAt(view, posOf(view, "x"));
    // The schema may refuse the href; whatever the element carries goes to the host, which refuses it.
    click(link, { ctrlKey: true });
    expect(onOpenLink).toHaveBeenCalledTimes(1);
    const middle = mouse(link, "auxclick", { button: 1 });
    expect(middle.defaultPrevented).toBe(true);
  });

  it("opens the wiki link under the pointer with Control, and leaves text beside it alone", async () => {
    const { view, root, onOpenWikiLink } = await withLink("Go to [[Other Note|there]] or not\n");
    const paragraph = root.querySelector("p")!;
    // The label carries the target as the decoration's data-wiki.
    const label = [...root.querySelectorAll("[data-wiki]")].find((piece) => piece.textContent === "there")!;
    const held = click(label, { ctrlKey: true });
    expect(held.down.defaultPrevented).toBe(true);
    expect(onOpenWikiLink.mock.calls).toEqual([["Other Note"]]);

    onOpenWikiLink.mockClear();
    pointAt(view, posOf(view, "or not"));
    click(paragraph, { ctrlKey: true });
    click(paragraph);
    expect(onOpenWikiLink).not.toHaveBeenCalled();
  });

  it("does not open a wiki link written in code", async () => {
    const { view, root, onOpenWikiLink } = await withLink("```\n[[Other]]\n```\n");
    pointAt(view, posOf(view, "Other"));
    click(root.querySelector("pre")!, { ctrlKey: true });
    expect(onOpenWikiLink).not.toHaveBeenCalled();
  });

  it("marks the editor while Control is held, until the key is released or the window loses focus", async () => {
    const { view } = await withLink("text\n");
    const key = (type: string) => window.dispatchEvent(new KeyboardEvent(type, { key: "Control" }));
    key("keydown");
    expect(view.dom.classList.contains(CMD_HELD)).toBe(true);
    key("keyup");
    expect(view.dom.classList.contains(CMD_HELD)).toBe(false);
    mouse(view.dom, "mousemove", { ctrlKey: true });
    expect(view.dom.classList.contains(CMD_HELD)).toBe(true);
    window.dispatchEvent(new Event("blur"));
    expect(view.dom.classList.contains(CMD_HELD)).toBe(false);
  });
});
