// Documents the benchmarks open, generated the same on every run.

/** About `bytes` of ordinary prose: sections of headings, paragraphs, lists, quotes and code. */
export function largeDocument(bytes) {
  const words = 'the quick brown fox jumps over a lazy dog while notes pile up in the margin of each page'.split(' ');
  let seed = 7;
  const word = () => words[(seed = (seed * 48271) % 2147483647) % words.length];
  const sentence = () => {
    const n = 8 + (seed % 10);
    const text = Array.from({ length: n }, word).join(' ');
    return text[0].toUpperCase() + text.slice(1) + '.';
  };
  const parts = [];
  let size = 0;
  for (let section = 1; size < bytes; section++) {
    const block = [
      `## Section ${section}`,
      Array.from({ length: 4 }, sentence).join(' ') + ` Some **bold**, *italic* and \`code\` text.`,
      `- ${sentence()}\n- ${sentence()}\n- ${sentence()}`,
      `> ${sentence()}`,
      Array.from({ length: 5 }, sentence).join(' '),
      section % 5 === 0 ? '```js\nconst answer = 42;\nconsole.log(answer);\n```' : `1. ${sentence()}\n2. ${sentence()}`,
    ].join('\n\n');
    parts.push(block);
    size += Buffer.byteLength(block) + 2;
  }
  return parts.join('\n\n') + '\n';
}
