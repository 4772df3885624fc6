// The documents the word-count benchmark opens: the realistic mix of the
// open benchmark ("plain") and a CJK-heavy one ("cjk"): Chinese and Japanese
// prose with Latin words, numbers and some Korean, in headings, paragraphs,
// lists, quotes, tables and the odd code block. The same text for the same
// kind, size and seed.

import { rng } from '../../web/src/test/fixtures/sampleMarkdown';
import { benchDocument } from '../open/documents';

export type DocumentKind = 'plain' | 'cjk';

const PHRASES = [
  '我们在编辑器里写下长篇的笔记',
  '每一段文字都按原样保存',
  '文件保存在本地磁盘上',
  '表格和公式也能正常显示',
  '日本語の文章も同じように数えます',
  'カタカナのメニューとひらがなの説明',
  'ラーメンを食べながら原稿を書く',
  '한국어 문장도 함께 들어 있습니다',
  '统计字数时每个汉字算一个词',
  '阅读时间按每分钟三百个词估算',
];
const LATIN = ['Markdown', 'WYSIWYG', 'well-known', "don't", 'v1.2.3', '3.14', '1,000', 'GitHub', 'e-mail', 'API'];

function sentence(r: () => number): string {
  const parts: string[] = [];
  const n = 2 + Math.floor(r() * 4);
  for (let i = 0; i < n; i++) {
    parts.push(PHRASES[Math.floor(r() * PHRASES.length)]!);
    if (r() < 0.4) parts.push(` ${LATIN[Math.floor(r() * LATIN.length)]!} `);
    else parts.push('，');
  }
  return `${parts.join('').replace(/，$/, '')}。`;
}

function cjkDocument(target: number, seed: number): string {
  const r = rng(seed);
  const parts: string[] = [];
  let size = 0;
  for (let n = 0; size < target; n++) {
    let block: string;
    if (n % 20 === 0) block = `## 第 ${n / 20 + 1} 节 Section`;
    else if (n % 9 === 4) block = `- ${sentence(r)}\n- ${sentence(r)}\n- ${sentence(r)}`;
    else if (n % 13 === 6) block = `> ${sentence(r)}`;
    else if (n % 31 === 10) block = `| 名称 | 说明 |\n|---|---|\n| ${sentence(r)} | ${sentence(r)} |`;
    else if (n % 47 === 20) block = '```js\nconst 字数 = count(text); // 1,000 words\n```';
    else block = Array.from({ length: 2 + Math.floor(r() * 4) }, () => sentence(r)).join('');
    parts.push(block);
    // UTF-8 bytes, as the file on disk.
    size += new TextEncoder().encode(block).length + 2;
  }
  return `${parts.join('\n\n')}\n`;
}

export function wordCountDocument(kind: DocumentKind, bytes: number, seed: number): string {
  return kind === 'cjk' ? cjkDocument(bytes, seed) : benchDocument('plain', bytes, seed);
}
