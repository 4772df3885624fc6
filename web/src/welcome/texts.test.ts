import { describe, expect, it } from "vitest";
import type { Node } from "@milkdown/kit/prose/model";
import { parseMarkdown } from "../editor/markdown/parseMarkdown";
import { allDictionaries } from "../i18n/dictionaries";
import { LANGUAGES } from "../i18n/types";
import { PRODUCT_NAME } from "../app/product";
import { welcomeText } from "./texts";
import { welcomeMarkdown } from "./welcomeController";

const titleIn = (language: (typeof LANGUAGES)[number]) => String(allDictionaries[language]["welcome.title"]).replace("{app}", PRODUCT_NAME);

function nodes(doc: Node): Node[] {
  const all: Node[] = [];
  doc.descendants((n) => void all.push(n));
  return all;
}

describe.each(LANGUAGES.map((l) => [l]))("the %s welcome text", (language) => {
  it("begins with the title as a level-1 heading, a blank line, the picture line and a blank line", async () => {
    const text = await welcomeText(language);
    expect(text.startsWith(`# ${titleIn(language)}\n\n![](quelnor-welcome.webp)\n\n`)).toBe(true);
    expect(text.split("![](quelnor-welcome.webp)")).toHaveLength(2);
  });

  it("reads as a document with the title, the picture, the table, the formula and the diagram", async () => {
    const doc = parseMarkdown(await welcomeText(language));
    expect(doc).not.toBeNull();
    const first = doc!.firstChild!;
    expect([first.type.name, first.attrs.level, first.textContent]).toEqual(["heading", 1, titleIn(language)]);
    const all = nodes(doc!);
    expect(all.find((n) => n.type.name === "image")?.attrs.src).toBe("quelnor-welcome.webp");
    const table = all.find((n) => n.type.name === "table");
    expect([table?.childCount, table?.firstChild?.childCount]).toEqual([5, 2]);
    expect(all.find((n) => n.type.name === "math_block")?.textContent).toBe("\\int_0^1 x^2\\,dx = \\frac{1}{3}");
    const diagram = all.find((n) => n.type.name === "code_block" && n.attrs.language === "mermaid");
    expect(diagram?.textContent).toMatch(/^flowchart LR\n\s+A\[.+\] --> B\[.+\]\n\s+B --> C\[.+\]$/);
  });

  it("without its picture starts with the title and then text", async () => {
    const text = welcomeMarkdown(await welcomeText(language), null);
    expect(text).toMatch(new RegExp(`^# ${titleIn(language)}\\n\\n\\S`));
  });

  it("names the keys of this system, not another's", async () => {
    expect(await welcomeText(language)).not.toMatch(/[⌘⇧⌥]/);
  });
});
