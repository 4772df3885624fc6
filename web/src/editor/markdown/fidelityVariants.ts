// Generated tables with wide East-Asian text and emoji, in the layouts
// authors use: padded to equal display widths with and without edges,
// compact, padded but not lined up. Aligned tables here are lined up by
// display width (two columns per wide character), as a monospaced editor
// shows them.

import { displayWidth } from "./displayWidth";

type Align = "l" | "c" | "r" | "";

const ROWS: string[][] = [
  ["名前", "説明", "数量"],
  ["りんご", "赤くて甘い果物", "3"],
  ["Banana 🍌", "黄色い", "12"],
  ["한국어", "표 안의 한글 텍스트", "7"],
  ["中文", "全角文字と ASCII の混在 mixed", "100"],
];

function padTo(text: string, width: number, align: Align): string {
  const room = Math.max(0, width - displayWidth(text));
  const left = align === "r" ? room : align === "c" ? Math.ceil(room / 2) : 0;
  return " ".repeat(left) + text + " ".repeat(room - left);
}

function delimiter(width: number, align: Align): string {
  const colons = align === "c" ? 2 : align ? 1 : 0;
  const dashes = "-".repeat(Math.max(1, width - colons));
  return (align === "l" || align === "c" ? ":" : "") + dashes + (align === "r" || align === "c" ? ":" : "");
}

function alignedTable(rows: string[][], aligns: Align[], edges: boolean): string {
  const widths = aligns.map((_, i) => Math.max(3, ...rows.map((row) => displayWidth(row[i] ?? ""))));
  const line = (cells: string[]) => {
    const inner = cells.map((c) => ` ${c} `).join("|");
    return edges ? `|${inner}|` : inner.slice(1).trimEnd();
  };
  const out = [line(rows[0]!.map((c, i) => padTo(c, widths[i]!, aligns[i]!)))];
  out.push(line(widths.map((w, i) => delimiter(w, aligns[i]!))));
  for (const row of rows.slice(1)) out.push(line(row.map((c, i) => padTo(c, widths[i]!, aligns[i]!))));
  return out.join("\n");
}

function compactTable(rows: string[][]): string {
  const out = [rows[0]!.join("|"), rows[0]!.map(() => "---").join("|")];
  for (const row of rows.slice(1)) out.push(row.join("|"));
  return out.join("\n");
}

function paddedTable(rows: string[][]): string {
  const line = (cells: string[]) => `| ${cells.join(" | ")} |`;
  return [line(rows[0]!), line(rows[0]!.map(() => "---")), ...rows.slice(1).map(line)].join("\n");
}

export function cjkTables(): string[] {
  const intro = "表のテスト。中文段落，包含**强调**和`代码`。\n\n";
  return [
    `${intro}${alignedTable(ROWS, ["", "", ""], true)}\n`,
    `${intro}${alignedTable(ROWS, ["l", "c", "r"], true)}\n`,
    `${alignedTable(ROWS, ["", "c", "r"], false)}\n\n後の段落。\n`,
    `${compactTable(ROWS)}\n`,
    `# 見出し\n\n${paddedTable(ROWS)}\n\n${paddedTable(ROWS.slice(0, 3))}\n`,
    `> 引用の中の表：\n>\n${alignedTable(ROWS, ["l", "", "r"], true).replace(/^/gm, "> ")}\n`,
  ];
}

/**
 * `text` (with line feeds) with its line endings mixed: mostly "\r\n", some
 * "\n" and some lone "\r", never a lone "\r" right before a "\n" (the two
 * would read as one "\r\n").
 */
export function mixedLineEndings(text: string): string {
  const cycle = ["\r\n", "\r\n", "\n", "\r\n", "\r"];
  let i = 0;
  return text.replace(/\n/g, () => cycle[i++ % cycle.length]!);
}
