import { describe, expect, it } from "vitest";
import { prefixCut } from "./progressiveLoad";

const filler = (n: number, indent = "") => Array.from({ length: n }, (_, i) => `${indent}Paragraph ${i} of filler text.`).join("\n\n");

describe("prefixCut", () => {
  const min = 100;
  // Each construct holds blank lines past `min`; the cut must land after it.
  const inner = filler(6);
  const tail = filler(20);

  it.each<[string, string]>([
    ["a list with loose items", `- item\n\n${filler(6, "  ")}\n\n`],
    ["indented code", `    code\n\n${filler(6, "    ")}\n\n`],
    ["a fence with blank lines", `\`\`\`\n${inner}\n\`\`\`\n\n`],
    ["a longer tilde fence holding a shorter one", `~~~~\n${inner}\n~~~\n\n${inner}\n~~~~\n\n`],
    ["an HTML comment", `<!--\n\n${inner}\n\n-->\n\n`],
    ["display math", `$$\n${inner}\n$$\n\n`],
    ["front matter", `---\n${inner.replace(/Paragraph/g, "key: x")}\n---\n\n`],
  ])("never cuts inside %s", (_name, construct) => {
    const text = `${construct}Outside\n\n${tail}`;
    const cut = prefixCut(text, min)!;
    expect(text.slice(cut, cut + 7)).toBe("Outside");
  });

  it("cuts at the first paragraph past the minimum that follows a blank line", () => {
    const text = `${filler(4)}\n\n${tail}`;
    const cut = prefixCut(text, min)!;
    expect(cut).toBeGreaterThanOrEqual(min);
    expect(text.slice(cut - 2, cut)).toBe("\n\n");
    expect(text.slice(cut)).toMatch(/^Paragraph \d+ /);
    expect(prefixCut(text.slice(0, cut + 20), min)).toBeNull();
  });
});
