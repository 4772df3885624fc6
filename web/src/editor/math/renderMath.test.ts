import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { setLocale } from "../../i18n/translate";
import { editorsForTests, stubLayout } from "../../test/editors";
import { chemistryLoaded, loadChemistry, needsChemistry, renderMath, resetChemistryForTests } from "./renderMath";
import { renderQueue } from "./renderQueue";

const make = editorsForTests();

beforeAll(() => {
  setLocale("en");
  stubLayout();
});

afterEach(() => resetChemistryForTests());

const TOO_LONG = "x".repeat(10_001);
const RECURSIVE = String.raw`\def\a{\a}\a`;

function textOf(html: string): string {
  const el = document.createElement("div");
  el.innerHTML = html;
  return el.textContent ?? "";
}

describe("renderMath on formulas KaTeX cannot take", () => {
  // An error span replaces the whole formula; a command KaTeX does not know or does not trust shows in the error colour within it.
  it.each<[string, string, string, RegExp]>([
    // name, source, text that must show, how it shows as an error
    ["an unclosed group", String.raw`\frac{`, String.raw`\frac{`, /class="katex-error"/],
    ["an unknown command", String.raw`\nosuchcommand{x}`, String.raw`\nosuchcommand`, /color:var\(--danger\)/],
    ["a link to script (no trusted commands)", String.raw`\href{javascript:alert(1)}{x}`, String.raw`\href`, /color:var\(--danger\)/],
    ["a self-recursive macro", RECURSIVE, RECURSIVE, /class="katex-error"/],
    ["10,001 characters", TOO_LONG, "Formula too long: " + "x".repeat(100) + "…", /class="katex-error"/],
  ])("%s: no throw, its source or error text shows", (_name, source, shown, error) => {
    for (const display of [false, true]) {
      let html = "";
      expect(() => (html = renderMath(source, display))).not.toThrow();
      expect(textOf(html)).toContain(shown);
      expect(html).toMatch(error);
      expect(html).not.toMatch(/<a\b|href=/);
    }
  });

  it("titles an over-long formula and escapes its text", () => {
    const source = `<b>"&'` + "y".repeat(10_000);
    const html = renderMath(source, false);
    expect(html).toContain('title="Formula too long"');
    expect(html).toContain("&lt;b&gt;&quot;&amp;'");
    expect(html).not.toContain("<b>");
  });

  it("renders a formula, in display mode for blocks, and gives the same HTML again", () => {
    const inline = renderMath("x^2", false);
    expect(inline).toContain('class="katex"');
    expect(inline).not.toContain("katex-display");
    expect(renderMath("x^2", true)).toContain("katex-display");
    expect(renderMath("x^2", false)).toBe(inline);
  });
});

describe("chemistry", () => {
  it.each<[string, boolean]>([
    [String.raw`\ce{H2O}`, true],
    [String.raw`\pu{1 mol}`, true],
    [String.raw`a \ce b`, true],
    [String.raw`\cent`, false],
    [String.raw`\pus{x}`, false],
    ["ce", false],
  ])("needsChemistry(%s) is %s", (source, expected) => {
    expect(needsChemistry(source)).toBe(expected);
  });

  it("shares one load, and a failed one is tried again", async () => {
    let calls = 0;
    let fail = true;
    const load = () => {
      calls++;
      return fail ? Promise.reject(new Error("offline")) : Promise.resolve();
    };
    const a = loadChemistry(load);
    const b = loadChemistry(load);
    await expect(a).rejects.toThrow("offline");
    await expect(b).rejects.toThrow("offline");
    expect(calls).toBe(1);
    expect(chemistryLoaded()).toBe(false);
    fail = false;
    await loadChemistry(load);
    expect(calls).toBe(2);
    expect(chemistryLoaded()).toBe(true);
    await loadChemistry(load);
    expect(calls).toBe(2);
  });
});

describe("math views", () => {
  it("show the source of a formula with \\ce, then its rendering once mhchem has loaded", async () => {
    const { view } = await make("Water: $\\ce{H2O}$ here.\n");
    renderQueue.flush();
    const render = view.dom.querySelector(".math-inline .math-render")!;
    expect(render.textContent).toBe(String.raw`\ce{H2O}`);
    expect(render.querySelector(".katex")).toBeNull();
    await expect.poll(() => render.querySelector(".katex") !== null, { timeout: 5000 }).toBe(true);
    expect(render.querySelector(".katex-error")).toBeNull();
    expect(render.textContent).toContain("H");
  });

  it("show the error text of formulas that fail, and the document still saves byte-identical", async () => {
    const text =
      `Broken $\\frac{$ and $\\nosuchcommand$ and $\\href{javascript:alert(1)}{x}$.\n\n` +
      `$$\n${RECURSIVE}\n$$\n\n$$\n${TOO_LONG}\n$$\n\nEmpty: $$ $$\n`;
    const { editor, view } = await make(text);
    renderQueue.flush();
    const renders = [...view.dom.querySelectorAll(".math-render")].map((el) => el.textContent ?? "");
    expect(renders[0]).toContain(String.raw`\frac{`);
    expect(renders[1]).toContain(String.raw`\nosuchcommand`);
    expect(renders[2]).toContain(String.raw`\href`);
    expect(renders[3]).toContain(RECURSIVE);
    expect(renders[4]).toBe("Formula too long: " + "x".repeat(100) + "…");
    expect(view.dom.querySelector("a[href]")).toBeNull();
    expect(editor.exportForSave().markdown).toBe(text);
  });

  it("show the meta line of a block first, and an empty formula as a placeholder", async () => {
    const { view } = await make("$$ label\n\n$$\n");
    renderQueue.flush();
    const block = view.dom.querySelector(".math-block")!;
    expect(block.firstElementChild?.className).toBe("math-meta");
    expect(block.firstElementChild?.textContent).toBe("label");
    const render = block.querySelector(".math-render")!;
    expect(render.classList.contains("empty")).toBe(true);
    expect(render.textContent).toBe("Math");
  });
});
