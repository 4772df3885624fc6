// The code-and-math benchmark's document: paragraphs holding 2,000 inline
// formulas, 500 fenced code blocks of about 0.7 KB in common languages and in
// languages whose grammar is loaded on first use, one JavaScript block of
// about 200 KB in the middle, and ordinary paragraphs between them. Made the
// same way every time; `tag` keeps one document's formulas apart from
// another's (formulas are cached by their source).

const WORDS = ['alpha', 'harbour', 'lantern', 'copper', 'meadow', 'signal', 'velvet', 'quarry', 'ember', 'tide', 'orchard', 'glass'];

/** Built-in grammars, then grammars fetched on first use. */
export const COMMON_LANGUAGES = ['js', 'python', 'rust', 'typescript', 'go', 'java', 'cpp', 'bash', 'sql', 'json', 'css', 'ruby'];
export const ON_DEMAND_LANGUAGES = ['haskell', 'elixir', 'scala', 'clojure', 'erlang', 'ocaml'];

function words(i: number, count: number): string {
  const out: string[] = [];
  for (let w = 0; w < count; w++) out.push(WORDS[(i * 5 + w * 7) % WORDS.length]!);
  return out.join(' ');
}

/** An inline formula, distinct for each (tag, n). */
function formula(tag: string, n: number): string {
  const k = n % 8;
  const v = `${tag}_{${n}}`;
  switch (k) {
    case 0:
      return `$${v}^2 + y_{${n + 1}}$`;
    case 1:
      return `$\\frac{a_{${n}}}{b + ${n % 17}}$`;
    case 2:
      return `$\\sum_{k=1}^{${n}} k^2 = \\frac{n(n+1)(2n+1)}{6}$`;
    case 3:
      return `$\\sqrt{${v}^2 + 1}$`;
    case 4:
      return `$\\int_0^{${n}} f(t)\\,dt$`;
    case 5:
      return `$\\alpha_{${n}} \\leq \\beta^{${n % 9}} \\cdot \\gamma$`;
    case 6:
      return `$\\mathbb{R}^{${n}} \\to \\mathcal{H}$`;
    default:
      return `$e^{i\\pi ${n}} + \\lim_{x \\to ${n}} g(x)$`;
  }
}

/** About 0.7 KB of code in `language`; `n` keeps blocks apart. */
function snippet(language: string, n: number): string {
  const name = `${WORDS[n % WORDS.length]}${n}`;
  switch (language) {
    case 'js':
    case 'typescript':
      return [
        `// ${words(n, 6)}`,
        `export async function ${name}(items, options = {}) {`,
        `  const limit = options.limit ?? ${n % 50};`,
        `  const seen = new Map();`,
        `  for (const item of items) {`,
        `    if (seen.size >= limit) break;`,
        `    const key = \`\${item.kind}:\${item.id}\`;`,
        `    seen.set(key, (seen.get(key) ?? 0) + 1);`,
        `  }`,
        `  const result = [...seen.entries()].filter(([, count]) => count > 1);`,
        `  return result.map(([key, count]) => ({ key, count, ratio: count / ${n + 1} }));`,
        `}`,
        `console.log(await ${name}([{ kind: 'a', id: ${n} }], { limit: 3 }));`,
      ].join('\n');
    case 'python':
      return [
        `# ${words(n, 6)}`,
        `import itertools`,
        ``,
        `class ${name.replace(/^./, (c) => c.toUpperCase())}:`,
        `    def __init__(self, items, limit=${n % 50}):`,
        `        self.items = list(items)`,
        `        self.limit = limit`,
        ``,
        `    def pairs(self):`,
        `        for a, b in itertools.combinations(self.items, 2):`,
        `            if abs(a - b) < self.limit:`,
        `                yield (a, b, f"{a}-{b}")`,
        ``,
        `print(sum(1 for _ in ${name.replace(/^./, (c) => c.toUpperCase())}(range(${(n % 40) + 5})).pairs()))`,
      ].join('\n');
    case 'rust':
      return [
        `// ${words(n, 6)}`,
        `use std::collections::HashMap;`,
        ``,
        `pub fn ${name}(words: &[&str]) -> HashMap<String, usize> {`,
        `    let mut counts: HashMap<String, usize> = HashMap::new();`,
        `    for w in words.iter().filter(|w| w.len() > ${n % 5}) {`,
        `        *counts.entry(w.to_lowercase()).or_insert(0) += 1;`,
        `    }`,
        `    counts.retain(|_, v| *v > 1);`,
        `    counts`,
        `}`,
        ``,
        `fn main() { println!("{:?}", ${name}(&["a", "b", "a"])); }`,
      ].join('\n');
    case 'go':
      return [
        `// ${words(n, 6)}`,
        `package main`,
        ``,
        `import "fmt"`,
        ``,
        `func ${name}(values []int) (int, error) {`,
        `\tsum := 0`,
        `\tfor i, v := range values {`,
        `\t\tif v < 0 {`,
        `\t\t\treturn 0, fmt.Errorf("negative value %d at %d", v, i)`,
        `\t\t}`,
        `\t\tsum += v * ${(n % 9) + 1}`,
        `\t}`,
        `\treturn sum, nil`,
        `}`,
      ].join('\n');
    case 'java':
      return [
        `// ${words(n, 6)}`,
        `public final class Block${n} {`,
        `    private final java.util.List<String> names = new java.util.ArrayList<>();`,
        ``,
        `    public int ${name}(String prefix) {`,
        `        int count = 0;`,
        `        for (String name : names) {`,
        `            if (name.startsWith(prefix) && name.length() > ${n % 7}) count++;`,
        `        }`,
        `        return count;`,
        `    }`,
        `}`,
      ].join('\n');
    case 'cpp':
      return [
        `// ${words(n, 6)}`,
        `#include <vector>`,
        `#include <string>`,
        ``,
        `template <typename T>`,
        `std::size_t ${name}(const std::vector<T>& values, T limit) {`,
        `    std::size_t count = 0;`,
        `    for (const auto& v : values) {`,
        `        if (v > limit) ++count;  // ${n}`,
        `    }`,
        `    return count;`,
        `}`,
      ].join('\n');
    case 'bash':
      return [
        `#!/usr/bin/env bash`,
        `# ${words(n, 6)}`,
        `set -euo pipefail`,
        `for file in "$@"; do`,
        `  if [[ -f "$file" ]]; then`,
        `    lines=$(wc -l < "$file")`,
        `    echo "$file: $lines lines (${n})"`,
        `  else`,
        `    echo "missing: $file" >&2`,
        `  fi`,
        `done`,
      ].join('\n');
    case 'sql':
      return [
        `-- ${words(n, 6)}`,
        `SELECT c.name, COUNT(o.id) AS orders, SUM(o.total) AS spent`,
        `FROM customers AS c`,
        `LEFT JOIN orders AS o ON o.customer_id = c.id`,
        `WHERE o.created_at >= DATE '2024-01-${String((n % 28) + 1).padStart(2, '0')}'`,
        `GROUP BY c.name`,
        `HAVING COUNT(o.id) > ${n % 10}`,
        `ORDER BY spent DESC`,
        `LIMIT 20;`,
      ].join('\n');
    case 'json':
      return JSON.stringify(
        { name, id: n, tags: words(n, 4).split(' '), nested: { enabled: n % 2 === 0, ratio: n / 7, list: [1, 2, 3, n] } },
        null,
        2,
      );
    case 'css':
      return [
        `/* ${words(n, 6)} */`,
        `.block-${n} {`,
        `  display: grid;`,
        `  grid-template-columns: repeat(${(n % 4) + 2}, 1fr);`,
        `  gap: ${n % 16}px;`,
        `  color: #${((n * 2654435761) % 0xffffff).toString(16).padStart(6, '0')};`,
        `}`,
        `.block-${n} > .item:hover { transform: scale(1.0${n % 9}); }`,
      ].join('\n');
    case 'ruby':
      return [
        `# ${words(n, 6)}`,
        `class Counter${n}`,
        `  def initialize(items)`,
        `    @items = items`,
        `  end`,
        ``,
        `  def ${name.toLowerCase()}(limit = ${n % 20})`,
        `    @items.select { |i| i.size > limit }.group_by(&:itself).transform_values(&:count)`,
        `  end`,
        `end`,
      ].join('\n');
    case 'haskell':
      return [
        `-- ${words(n, 6)}`,
        `module Block${n} where`,
        ``,
        `import qualified Data.Map as Map`,
        ``,
        `${name} :: [String] -> Map.Map String Int`,
        `${name} = foldr (\\w m -> Map.insertWith (+) w 1 m) Map.empty . filter ((> ${n % 5}) . length)`,
        ``,
        `main :: IO ()`,
        `main = print (${name} ["a", "bb", "bb"])`,
      ].join('\n');
    case 'elixir':
      return [
        `# ${words(n, 6)}`,
        `defmodule Block${n} do`,
        `  def ${name.toLowerCase()}(items, limit \\\\ ${n % 20}) do`,
        `    items`,
        `    |> Enum.filter(&(String.length(&1) > limit))`,
        `    |> Enum.frequencies()`,
        `    |> Map.to_list()`,
        `  end`,
        `end`,
        `IO.inspect(Block${n}.${name.toLowerCase()}(["a", "bb"]))`,
      ].join('\n');
    case 'scala':
      return [
        `// ${words(n, 6)}`,
        `object Block${n} {`,
        `  def ${name}(words: Seq[String]): Map[String, Int] =`,
        `    words.filter(_.length > ${n % 5}).groupBy(identity).view.mapValues(_.size).toMap`,
        ``,
        `  def main(args: Array[String]): Unit =`,
        `    println(${name}(Seq("a", "bb", "bb")))`,
        `}`,
      ].join('\n');
    case 'clojure':
      return [
        `;; ${words(n, 6)}`,
        `(ns block${n}.core)`,
        ``,
        `(defn ${name.toLowerCase()} [words]`,
        `  (->> words`,
        `       (filter #(> (count %) ${n % 5}))`,
        `       (frequencies)`,
        `       (into (sorted-map))))`,
        ``,
        `(println (${name.toLowerCase()} ["a" "bb" "bb"]))`,
      ].join('\n');
    case 'erlang':
      return [
        `%% ${words(n, 6)}`,
        `-module(block${n}).`,
        `-export([${name.toLowerCase()}/1]).`,
        ``,
        `${name.toLowerCase()}(Words) ->`,
        `    Long = [W || W <- Words, length(W) > ${n % 5}],`,
        `    lists:foldl(fun(W, Acc) -> maps:update_with(W, fun(C) -> C + 1 end, 1, Acc) end, #{}, Long).`,
      ].join('\n');
    default:
      return [
        `(* ${words(n, 6)} *)`,
        `let ${name.toLowerCase()} words =`,
        `  let tbl = Hashtbl.create ${(n % 64) + 8} in`,
        `  List.iter (fun w -> if String.length w > ${n % 5} then`,
        `    Hashtbl.replace tbl w (1 + try Hashtbl.find tbl w with Not_found -> 0)) words;`,
        `  tbl`,
        ``,
        `let () = ignore (${name.toLowerCase()} ["a"; "bb"])`,
      ].join('\n');
  }
}

/** JavaScript of about `bytes` bytes: many small functions. */
function bigJavaScript(bytes: number): string {
  const parts: string[] = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const part = snippet('js', 100_000 + i);
    parts.push(part);
    size += part.length + 1;
  }
  return parts.join('\n');
}

export interface CodeMathDocument {
  markdown: string;
  formulas: number;
  codeBlocks: number;
  /** The index among code blocks of the large one. */
  bigBlock: number;
}

/**
 * `formulas` inline formulas four to a paragraph, `blocks` code blocks (one
 * in five in an on-demand language), an ordinary paragraph between them, and
 * a block of `bigBytes` of JavaScript halfway.
 */
export function codeMathDocument(tag: string, formulas: number, blocks: number, bigBytes: number): CodeMathDocument {
  const parts: string[] = ['# Code and math', ''];
  const groups = Math.max(blocks, Math.ceil(formulas / 4));
  let f = 0;
  let b = 0;
  const bigAt = Math.floor(groups / 2);
  let bigBlock = -1;
  for (let g = 0; g < groups; g++) {
    if (g % 25 === 0) parts.push(`## Section ${g / 25 + 1}`, '');
    if (f < formulas) {
      const inline: string[] = [];
      for (let k = 0; k < 4 && f < formulas; k++) inline.push(`${words(g + k, 5)} ${formula(tag, f++)}`);
      parts.push(`${inline.join(', ')}.`, '');
    }
    parts.push(`${words(g, 40)}.`, '');
    if (g === bigAt && bigBytes > 0) {
      bigBlock = b;
      parts.push('```js', bigJavaScript(bigBytes), '```', '');
      parts.push(`${words(g + 3, 40)}.`, '');
    }
    if (b < blocks) {
      const language =
        b % 5 === 4 ? ON_DEMAND_LANGUAGES[((b / 5) % ON_DEMAND_LANGUAGES.length) | 0]! : COMMON_LANGUAGES[b % COMMON_LANGUAGES.length]!;
      parts.push(`\`\`\`${language}`, snippet(language, b), '```', '');
      b++;
    }
  }
  return { markdown: parts.join('\n'), formulas: f, codeBlocks: b + (bigBlock >= 0 ? 1 : 0), bigBlock };
}
