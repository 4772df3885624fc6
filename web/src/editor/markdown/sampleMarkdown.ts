// Realistic Markdown of a given size, the same text for the same seed:
// headings, paragraphs with inline marks and links, lists (tight, loose,
// nested, tasks), tables, code fences, quotes, callouts, footnotes, reference
// definitions, math, aligned blocks, HTML, some CJK and emoji. For tests and
// the parse benchmark.

function rng(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const WORDS = (
  'the of and to in is that for it as was with be by on not he this are or his from at which but have an they you were her ' +
  'editor markdown document file folder table list quote heading paragraph link image footnote render parse style save ' +
  'window theme cursor selection block inline code fence math formula width column row cell border align center'
).split(' ');
const CJK = '我们的文档编辑器支持中文日本語の文章と表組みを扱うことができます한국어문서도지원합니다'.split('');
const EMOJI = ['🎉', '✅', '🚀', '📄', '✨'];

export function generateMarkdown(targetBytes: number, seed = 1): string {
  const r = rng(seed);
  const pick = <T,>(a: readonly T[]): T => a[Math.floor(r() * a.length)]!;
  const int = (lo: number, hi: number): number => lo + Math.floor(r() * (hi - lo + 1));
  let footnote = 0;
  let refs = 0;
  const word = (): string => pick(WORDS);
  const cjk = (n: number): string => Array.from({ length: n }, () => pick(CJK)).join('');

  function inline(words: number): string {
    const out: string[] = [];
    for (let i = 0; i < words; i++) {
      const x = r();
      if (x < 0.03) out.push(`**${word()} ${word()}**`);
      else if (x < 0.05) out.push(`*${word()}*`);
      else if (x < 0.06) out.push(`_${word()}_`);
      else if (x < 0.075) out.push(`\`${word()}()\``);
      else if (x < 0.085) out.push(`[${word()} ${word()}](https://example.com/${word()}/${int(1, 999)} "${word()}")`);
      else if (x < 0.09) out.push(`[${word()}][ref${int(0, Math.max(0, refs - 1))}]`);
      else if (x < 0.095) out.push(`~~${word()}~~`);
      else if (x < 0.1) out.push(`==${word()}==`);
      else if (x < 0.104) out.push(`$x_${int(1, 9)}^2$`);
      else if (x < 0.108) out.push(`<u>${word()}</u>`);
      else if (x < 0.112) out.push(`[[${word()} ${word()}]]`);
      else if (x < 0.13) out.push(cjk(int(3, 12)));
      else if (x < 0.132) out.push(pick(EMOJI));
      else if (x < 0.135) out.push(`https://example.org/${word()}`);
      else if (x < 0.137 && footnote > 0) out.push(`[^${int(1, footnote)}]`);
      else out.push(word());
    }
    const s = out.join(' ');
    return s.charAt(0).toUpperCase() + s.slice(1) + '.';
  }

  function paragraph(): string {
    const lines = int(1, 4);
    return Array.from({ length: lines }, () => inline(int(8, 22))).join('\n');
  }

  // Nested lists start at their parent item's content column, as editors write them.
  function list(depth = 0, pad = ''): string {
    const ordered = r() < 0.35;
    const loose = r() < 0.25;
    const task = !ordered && r() < 0.15;
    const marker = ordered ? (r() < 0.8 ? '.' : ')') : pick(['-', '*', '+', '-', '-']);
    const items: string[] = [];
    const n = int(2, 7);
    for (let i = 0; i < n; i++) {
      const m = ordered ? `${i + 1}${marker}` : marker;
      const t = task ? (r() < 0.5 ? '[x] ' : '[ ] ') : '';
      let item = `${pad}${m} ${t}${inline(int(4, 16))}`;
      if (depth < 2 && r() < 0.12) item += '\n' + list(depth + 1, pad + ' '.repeat(m.length + 1));
      items.push(item);
    }
    return items.join(loose ? '\n\n' : '\n');
  }

  function table(): string {
    const cols = int(2, 5);
    const rows = int(2, 8);
    const cell = () => (r() < 0.2 ? cjk(int(2, 5)) : r() < 0.15 ? `**${word()}**` : `${word()} ${r() < 0.5 ? word() : ''}`.trim());
    const align = Array.from({ length: cols }, () => pick(['---', ':---', '---:', ':---:', '---']));
    const lines = [`| ${Array.from({ length: cols }, () => word()).join(' | ')} |`, `| ${align.join(' | ')} |`];
    for (let i = 0; i < rows; i++) lines.push(`| ${Array.from({ length: cols }, cell).join(' | ')} |`);
    return lines.join('\n');
  }

  function code(): string {
    const lang = pick(['js', 'ts', 'python', 'rust', 'sh', '']);
    const fence = r() < 0.8 ? '```' : '~~~';
    const lines: string[] = [];
    const n = int(3, 18);
    for (let i = 0; i < n; i++) {
      if (r() < 0.1) lines.push('');
      else lines.push('  '.repeat(int(0, 3)) + `${word()}(${word()}, ${int(0, 99)}); // ${word()} ${word()}`);
    }
    return `${fence}${lang}\n${lines.join('\n')}\n${fence}`;
  }

  function quote(): string {
    const kind = r() < 0.3 ? `[!${pick(['NOTE', 'TIP', 'WARNING', 'important'])}]\n> ` : '';
    const parts = [kind + inline(int(8, 20))];
    if (r() < 0.3) parts.push('\n>\n> ' + inline(int(5, 12)));
    if (r() < 0.15) parts.push('\n>\n> - ' + inline(5) + '\n> - ' + inline(6));
    return '> ' + parts.join('');
  }

  const blocks: string[] = [];
  let size = 0;
  const push = (b: string) => {
    blocks.push(b);
    size += b.length + 2;
  };
  push(`---\ntitle: ${inline(4)}\ntags: [${word()}, ${word()}]\n---`);
  let section = 0;
  while (size < targetBytes) {
    const x = r();
    if (x < 0.08) push(`${'#'.repeat(int(1, 3))} ${inline(int(2, 6)).replace(/\.$/, '')} ${++section}`);
    else if (x < 0.09) push(`${inline(int(2, 5)).replace(/\.$/, '')}\n${r() < 0.5 ? '===' : '---'}`);
    else if (x < 0.5) push(paragraph());
    else if (x < 0.62) push(list());
    else if (x < 0.68) push(table());
    else if (x < 0.75) push(code());
    else if (x < 0.8) push(quote());
    else if (x < 0.82) push(pick(['---', '***', '- - -']));
    else if (x < 0.84) push(`$$\n\\sum_{i=1}^{${int(2, 9)}} x_i^2 = ${int(1, 99)}\n$$`);
    else if (x < 0.86) push(`[^${++footnote}]: ${inline(int(6, 14))}`);
    else if (x < 0.88) push(`[ref${refs++}]: https://example.net/${word()}/${refs} "${word()}"`);
    else if (x < 0.89) push(`<div align="center">\n\n${inline(int(4, 8))}\n\n</div>`);
    else if (x < 0.9) push(`<details>\n<summary>${word()}</summary>\n\n${inline(8)}\n\n</details>`);
    else if (x < 0.91) push(`![${word()}|${int(100, 600)}](assets/${word()}.png)`);
    else if (x < 0.92) push('[TOC]');
    else push(paragraph());
  }
  return blocks.join('\n\n') + '\n';
}
