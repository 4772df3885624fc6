#!/usr/bin/env node
// Packs the built web interface into the executable's asset table.
//
//   node tools/embed_assets.mjs [--require-index] <dist-dir> [<out-dir>]
//
// Writes <out-dir>/assets.bin (one complete Brotli stream per file, concatenated)
// and <out-dir>/assets_table.cpp (keys, offsets, a perfect-hash map and the
// script hashes for the content-security policy). The same input always gives
// byte-identical output, and files whose content would not change are left
// untouched so the build does not recompile them.
//
// A missing or empty <dist-dir> gives an empty table, so native unit tests build
// without a web build. With --require-index a missing "/index.html" is an error;
// without <out-dir> nothing is written (a check only).

import { constants as zc, brotliCompress } from 'node:zlib';
import { createHash } from 'node:crypto';
import { promisify } from 'node:util';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// Brotli at quality 11 is slow; zlib's async calls run on libuv's pool, so give it every core.
process.env.UV_THREADPOOL_SIZE ??= String(Math.max(4, os.availableParallelism()));
const compress = promisify(brotliCompress);

const PAGE_KEY = '/index.html';
const SYMBOL = 'quelnor_embedded_assets_blob';

function fail(message) {
  process.stderr.write(`[embed_assets] ${message}\n`);
  process.exit(1);
}

// ---------------------------------------------------------------------------
// Files

// Keys are the raw bytes of the path under dist, so names that are not ASCII
// survive exactly as the file system has them.
function collectFiles(distDir) {
  let rootStat;
  try {
    rootStat = fs.statSync(distDir);
  } catch (err) {
    if (err.code === 'ENOENT') return [];
    throw err;
  }
  if (!rootStat.isDirectory()) fail(`${distDir} is not a folder`);

  const files = [];
  const walk = (dirBuf, keyBuf) => {
    for (const name of fs.readdirSync(dirBuf, { encoding: 'buffer' })) {
      const full = Buffer.concat([dirBuf, Buffer.from('/'), name]);
      const key = Buffer.concat([keyBuf, Buffer.from('/'), name]);
      const st = fs.statSync(full);
      if (st.isDirectory()) walk(full, key);
      else if (st.isFile()) files.push({ key, file: full });
    }
  };
  walk(Buffer.from(path.resolve(distDir)), Buffer.alloc(0));
  files.sort((a, b) => Buffer.compare(a.key, b.key));
  return files;
}

// ---------------------------------------------------------------------------
// Perfect hash. Must stay identical to key_hash/slot_of in src/framework/scheme/assets.cpp.

const M64 = (1n << 64n) - 1n;

function mix64(z) {
  z ^= z >> 30n;
  z = (z * 0xbf58476d1ce4e5b9n) & M64;
  z ^= z >> 27n;
  z = (z * 0x94d049bb133111ebn) & M64;
  z ^= z >> 31n;
  return z;
}

// FNV-1a 64 started from the offset basis xor the seed, then mixed so that the
// low bits used for the modulo depend on every byte.
function keyHash(seed, keyBuf) {
  let h = 0xcbf29ce484222325n ^ seed;
  for (const byte of keyBuf) {
    h ^= BigInt(byte);
    h = (h * 0x100000001b3n) & M64;
  }
  return mix64(h);
}

const slotOf = (h, displacement, size) => Number(mix64(h ^ BigInt(displacement)) % BigInt(size));

// Hash and displace: keys fall into buckets by hash % buckets; the biggest buckets
// are placed first, each with the first displacement that puts all its keys on free
// slots. One bucket per key and one slot per key (a minimal perfect hash).
function buildPerfectHash(keys) {
  const n = keys.length;
  if (n === 0) return { seed: 0n, displacements: [], slots: [] };
  const MAX_SEEDS = 1000;
  const MAX_DISPLACEMENT = 1 << 20;
  for (let seed = 0n; seed < BigInt(MAX_SEEDS); seed++) {
    const hashes = keys.map((k) => keyHash(seed, k));
    const buckets = Array.from({ length: n }, (_, index) => ({ index, members: [] }));
    hashes.forEach((h, i) => buckets[Number(h % BigInt(n))].members.push(i));
    const order = buckets.filter((b) => b.members.length > 0);
    order.sort((a, b) => b.members.length - a.members.length || a.index - b.index);

    const slots = new Array(n).fill(-1);
    const displacements = new Array(n).fill(0);
    let placedAll = true;
    for (const bucket of order) {
      let placed = false;
      for (let d = 0; d < MAX_DISPLACEMENT && !placed; d++) {
        const wanted = bucket.members.map((i) => slotOf(hashes[i], d, n));
        if (wanted.some((s, j) => slots[s] !== -1 || wanted.indexOf(s) !== j)) continue;
        wanted.forEach((s, j) => (slots[s] = bucket.members[j]));
        displacements[bucket.index] = d;
        placed = true;
      }
      if (!placed) {
        placedAll = false;
        break;
      }
    }
    if (placedAll) return { seed, displacements, slots };
  }
  fail('no perfect hash found (two keys with the same 64-bit hash?)');
}

// ---------------------------------------------------------------------------
// Content-security hashes

const sourceHash = (bytes) => `'sha256-${createHash('sha256').update(bytes).digest('base64')}'`;

const isScriptKey = (key) => /\.(m?js)$/.test(key.toString('latin1'));

// The text of every <script> element without src, as the browser hashes it: the
// HTML tokenizer has already turned CR LF and lone CR into LF and NUL into U+FFFD.
function inlineScripts(htmlBytes) {
  const html = htmlBytes.toString('latin1'); // one char per byte: indices are byte offsets
  const scripts = [];
  const rawText = new Set(['style', 'textarea', 'title', 'xmp', 'iframe', 'noembed', 'noframes', 'noscript']);
  const isSpace = (c) => c === ' ' || c === '\t' || c === '\n' || c === '\r' || c === '\f';
  const isAlpha = (c) => /^[A-Za-z]$/.test(c);

  // Index just past the '>' that ends the start tag whose attributes begin at i, and whether it has src.
  const readAttributes = (i) => {
    let hasSrc = false;
    while (i < html.length) {
      while (i < html.length && (isSpace(html[i]) || html[i] === '/')) i++;
      if (i >= html.length) break;
      if (html[i] === '>') return { end: i + 1, hasSrc };
      const nameStart = i++;
      while (i < html.length && !isSpace(html[i]) && !'/>='.includes(html[i])) i++;
      if (html.slice(nameStart, i).toLowerCase() === 'src') hasSrc = true;
      while (i < html.length && isSpace(html[i])) i++;
      if (html[i] !== '=') continue;
      i++;
      while (i < html.length && isSpace(html[i])) i++;
      if (html[i] === '"' || html[i] === "'") {
        const close = html.indexOf(html[i], i + 1);
        i = close < 0 ? html.length : close + 1;
      } else {
        while (i < html.length && !isSpace(html[i]) && html[i] !== '>') i++;
      }
    }
    return { end: html.length, hasSrc };
  };

  // Start of the end tag </name followed by space, '/' or '>', from i on.
  const findEndTag = (name, i) => {
    const re = new RegExp(`</${name}[\\t\\n\\f\\r />]`, 'gi');
    re.lastIndex = i;
    const m = re.exec(html);
    return m ? m.index : html.length;
  };

  let i = 0;
  while (i < html.length) {
    const lt = html.indexOf('<', i);
    if (lt < 0) break;
    i = lt + 1;
    if (html.startsWith('!--', i)) {
      if (html.startsWith('>', i + 3)) i += 4;
      else if (html.startsWith('->', i + 3)) i += 5;
      else {
        const close = html.indexOf('-->', i + 3);
        i = close < 0 ? html.length : close + 3;
      }
    } else if (html[i] === '!' || html[i] === '?' || (html[i] === '/' && isAlpha(html[i + 1] ?? ''))) {
      const close = html.indexOf('>', i);
      i = close < 0 ? html.length : close + 1;
    } else if (isAlpha(html[i])) {
      const nameStart = i;
      while (i < html.length && !isSpace(html[i]) && html[i] !== '/' && html[i] !== '>') i++;
      const name = html.slice(nameStart, i).toLowerCase();
      const { end, hasSrc } = readAttributes(i);
      i = end;
      if (name === 'script') {
        const close = findEndTag('script', i);
        if (!hasSrc) scripts.push(htmlBytes.subarray(i, close));
        i = close;
      } else if (name === 'plaintext') {
        break;
      } else if (rawText.has(name)) {
        i = findEndTag(name, i);
      }
    }
  }

  return scripts.map((raw) => {
    const text = raw
      .toString('latin1')
      .replace(/\r\n?/g, '\n')
      .replace(/\0/g, '\u00ef\u00bf\u00bd'); // U+FFFD as UTF-8 bytes in a latin1 string
    return Buffer.from(text, 'latin1');
  });
}

const unique = (list) => [...new Set(list)];

// ---------------------------------------------------------------------------
// C++ output

// A C++ string literal of raw bytes; octal escapes have at most three digits, so
// a following digit can never be taken into the escape.
function cString(bytes) {
  let s = '"';
  for (const b of bytes) {
    if (b === 0x22 || b === 0x5c) s += '\\' + String.fromCharCode(b);
    else if (b === 0x0a) s += '\\n';
    else if (b >= 0x20 && b < 0x7f && b !== 0x3f) s += String.fromCharCode(b);
    else s += '\\' + b.toString(8).padStart(3, '0');
  }
  return s + '"';
}

const svLiteral = (bytes) => `std::string_view{${cString(bytes)}, ${bytes.length}}`;

function svArray(name, list) {
  if (list.length === 0) return `constexpr std::array<std::string_view, 0> ${name}{};\n`;
  const lines = list.map((s) => `    ${svLiteral(Buffer.from(s, 'latin1'))},`).join('\n');
  return `constexpr std::array<std::string_view, ${list.length}> ${name}{{\n${lines}\n}};\n`;
}

function renderTable({ entries, hash, blobPath, blobDigest, blobLength, globalHashes, pageHashes }) {
  const asmPath = `"${blobPath.replace(/[\\"]/g, '\\$&')}"`;
  const asm = [
    `.pushsection .rodata.${SYMBOL},"a",%progbits`,
    '.balign 16',
    `.globl ${SYMBOL}`,
    `.hidden ${SYMBOL}`,
    `.type ${SYMBOL}, %object`,
    `${SYMBOL}:`,
    `.incbin ${asmPath}`,
    // The blob's digest sits inside the asm text, so a compiler cache that hashes the
    // preprocessed source sees a changed blob even when offsets stay the same.
    `/* sha256 ${blobDigest} */`,
    `.size ${SYMBOL}, . - ${SYMBOL}`,
    '.popsection',
  ]
    .map((line) => `    ${cString(Buffer.from(line + '\n'))}`)
    .join('\n');

  const entryLines = hash.slots
    .map((i) => `    {${svLiteral(entries[i].key)}, ${entries[i].offset}u, ${entries[i].length}u},`)
    .join('\n');
  const entryArray =
    entries.length === 0
      ? 'constexpr std::array<AssetEntry, 0> entries{};\n'
      : `constexpr std::array<AssetEntry, ${entries.length}> entries{{\n${entryLines}\n}};\n`;
  const dispArray =
    hash.displacements.length === 0
      ? 'constexpr std::array<std::uint32_t, 0> displacements{};\n'
      : `constexpr std::array<std::uint32_t, ${hash.displacements.length}> displacements{{\n` +
        chunk(hash.displacements.map((d) => `${d}u`), 12).map((row) => `    ${row.join(', ')},`).join('\n') +
        '\n}};\n';

  return `// Generated by tools/embed_assets.mjs. Do not edit.
#include "framework/scheme/assets.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

extern "C" __attribute__((visibility("hidden"))) const unsigned char ${SYMBOL}[];

asm(
${asm}
);

namespace {

using quelnor::framework::AssetEntry;

// Indexed by perfect-hash slot.
${entryArray}
${dispArray}
${svArray('global_script_hashes', globalHashes)}
${svArray('page_script_hashes', pageHashes)}
} // namespace

const quelnor::framework::AssetSource& embedded_assets() {
    static const quelnor::framework::EmbeddedAssets assets{quelnor::framework::AssetTable{
        .entries = entries,
        .seed = ${hash.seed}ull,
        .displacements = displacements,
        .blob = std::span<const unsigned char>{${SYMBOL}, ${blobLength}u},
        .global_script_hashes = global_script_hashes,
        .page_script_hashes = page_script_hashes,
    }};
    return assets;
}
`;
}

function chunk(list, size) {
  const rows = [];
  for (let i = 0; i < list.length; i += size) rows.push(list.slice(i, i + size));
  return rows;
}

function writeIfChanged(file, content) {
  try {
    if (fs.readFileSync(file).equals(content)) return;
  } catch (err) {
    if (err.code !== 'ENOENT') throw err;
  }
  const tmp = `${file}.tmp${process.pid}`;
  fs.writeFileSync(tmp, content);
  fs.renameSync(tmp, file);
}

// ---------------------------------------------------------------------------

async function main() {
  const args = process.argv.slice(2);
  const requireIndex = args[0] === '--require-index';
  if (requireIndex) args.shift();
  if (args.length < 1 || args.length > 2 || args.some((a) => a.startsWith('--'))) {
    fail('usage: embed_assets.mjs [--require-index] <dist-dir> [<out-dir>]');
  }
  const [distDir, outDir] = args;

  const files = collectFiles(distDir);
  const indexFile = files.find((f) => f.key.toString('latin1') === PAGE_KEY);
  if (requireIndex && !indexFile) {
    fail(`${path.resolve(distDir)}/index.html is missing: build the web interface first (npm run build in web/)`);
  }
  if (!outDir) return;

  const contents = files.map((f) => fs.readFileSync(f.file));
  const packed = await Promise.all(
    contents.map((data) =>
      compress(data, {
        params: {
          [zc.BROTLI_PARAM_QUALITY]: 11,
          [zc.BROTLI_PARAM_SIZE_HINT]: data.length,
        },
      }),
    ),
  );

  let offset = 0;
  const entries = files.map((f, i) => {
    const entry = { key: f.key, offset, length: packed[i].length };
    offset += packed[i].length;
    return entry;
  });
  const blob = Buffer.concat(packed);

  const globalHashes = unique(files.flatMap((f, i) => (isScriptKey(f.key) ? [sourceHash(contents[i])] : [])));
  const pageHashes = indexFile ? unique(inlineScripts(contents[files.indexOf(indexFile)]).map(sourceHash)) : [];

  fs.mkdirSync(outDir, { recursive: true });
  const blobPath = path.resolve(outDir, 'assets.bin');
  if (blobPath.includes('\n')) fail(`output path may not contain a line break: ${blobPath}`);
  writeIfChanged(blobPath, blob);
  const table = renderTable({
    entries,
    hash: buildPerfectHash(files.map((f) => f.key)),
    blobPath,
    blobDigest: createHash('sha256').update(blob).digest('hex'),
    blobLength: blob.length,
    globalHashes,
    pageHashes,
  });
  writeIfChanged(path.resolve(outDir, 'assets_table.cpp'), Buffer.from(table, 'latin1'));

  const unpacked = contents.reduce((sum, c) => sum + c.length, 0);
  process.stderr.write(`[embed_assets] ${files.length} files, ${unpacked} bytes packed to ${blob.length}\n`);
}

main().catch((err) => fail(err.stack ?? String(err)));
