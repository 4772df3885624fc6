// The documents the open benchmark loads: the same text for the same kind,
// size and seed. "plain" is the realistic mix of the parse benchmark;
// "code" is mostly fenced code in several languages; "math" is prose dense
// with inline formulas and display blocks; "short" is one short paragraph
// after another (many blocks for its size).

import { generateMarkdown, rng } from '../../web/src/test/fixtures/sampleMarkdown';

export type DocumentKind = 'plain' | 'code' | 'math' | 'short';

const WORDS = 'the editor keeps each block as written and only rewrites what changed while the reader scrolls through long notes'.split(
  ' ',
);
const IDENTS = 'value count index buffer result items node parent child offset width height cache request response'.split(' ');

function fill(target: number, seed: number, block: (r: () => number, n: number) => string): string {
  const r = rng(seed);
  const parts: string[] = [];
  let size = 0;
  for (let n = 0; size < target; n++) {
    const part = block(r, n);
    parts.push(part);
    size += part.length + 2;
  }
  return `${parts.join('\n\n')}\n`;
}

function sentence(r: () => number, words: number): string {
  const out: string[] = [];
  for (let i = 0; i < words; i++) out.push(WORDS[Math.floor(r() * WORDS.length)]!);
  const s = out.join(' ');
  return `${s.charAt(0).toUpperCase()}${s.slice(1)}.`;
}

function codeLine(r: () => number, language: string, depth: number): string {
  const id = () => IDENTS[Math.floor(r() * IDENTS.length)]!;
  const pad = '  '.repeat(depth);
  switch (language) {
    case 'python':
      return `${pad}${id()} = ${id()}.get("${id()}", ${Math.floor(r() * 100)})  # ${id()}`;
    case 'rust':
      return `${pad}let ${id()}: Vec<u32> = ${id()}.iter().map(|x| x * ${Math.floor(r() * 9)}).collect();`;
    case 'cpp':
      return `${pad}auto ${id()} = std::make_unique<${id()}_t>(${id()}, ${Math.floor(r() * 64)});`;
    default:
      return `${pad}const ${id()} = ${id()}.filter((x) => x.${id()} > ${Math.floor(r() * 50)}); // ${id()}`;
  }
}

function codeDocument(target: number, seed: number): string {
  const languages = ['ts', 'python', 'rust', 'cpp', ''];
  return fill(target, seed, (r, n) => {
    if (n % 12 === 0) return `## Section ${n / 12 + 1}`;
    if (n % 3 === 1) return sentence(r, 12 + Math.floor(r() * 20));
    const language = languages[Math.floor(r() * languages.length)]!;
    const lines: string[] = [];
    const count = 8 + Math.floor(r() * 30);
    for (let i = 0; i < count; i++) lines.push(codeLine(r, language, Math.floor(r() * 3)));
    return `\`\`\`${language}\n${lines.join('\n')}\n\`\`\``;
  });
}

function formula(r: () => number): string {
  const forms = [
    () => `\\frac{a_${Math.floor(r() * 9)}}{b^2}`,
    () => `\\sum_{i=1}^{n} x_i^{${Math.floor(r() * 5) + 1}}`,
    () => `\\int_0^1 f(t)\\,dt`,
    () => `e^{i\\pi} + 1 = 0`,
    () => `\\sqrt{x^2 + y^2}`,
    () => `\\alpha + \\beta_{${Math.floor(r() * 9)}}`,
  ];
  return forms[Math.floor(r() * forms.length)]!();
}

function mathDocument(target: number, seed: number): string {
  return fill(target, seed, (r, n) => {
    if (n % 15 === 0) return `## Theorem ${n / 15 + 1}`;
    if (n % 4 === 3) return `$$\n${formula(r)} = ${formula(r)}\n$$`;
    const words: string[] = [];
    for (let i = 0; i < 30; i++) words.push(r() < 0.2 ? `$${formula(r)}$` : WORDS[Math.floor(r() * WORDS.length)]!);
    return `${words.join(' ')}.`;
  });
}

export function benchDocument(kind: DocumentKind, bytes: number, seed: number): string {
  switch (kind) {
    case 'code':
      return codeDocument(bytes, seed);
    case 'math':
      return mathDocument(bytes, seed);
    case 'short':
      return fill(bytes, seed, (r) => sentence(r, 6 + Math.floor(r() * 4)));
    default:
      return generateMarkdown(bytes, seed);
  }
}
