// The three skins: each a colour set per theme, a content font, a text size
// and a column width. The style sheets carry the full colour sets; this table
// keeps the six colours that stand for a skin (the skin panel draws its
// samples with them, exported pages take them) and must agree with the
// sheets, which a test checks.
import type { MessageKey } from "../i18n/messageKey";
import type { Theme } from "./theme";

export type Skin = "ink" | "paper" | "manuscript";

/** In the order the menu and the skin panel show them. */
export const SKINS: readonly Skin[] = ["ink", "paper", "manuscript"];

export const DEFAULT_SKIN: Skin = "ink";

export function isSkin(value: unknown): value is Skin {
  return value === "ink" || value === "paper" || value === "manuscript";
}

/** The colours that stand for a skin in one theme. */
export interface SkinSample {
  bg: string;
  text: string;
  muted: string;
  link: string;
  codeBg: string;
  border: string;
}

export interface SkinInfo {
  id: Skin;
  label: MessageKey;
  /** The content's font list; Linux families stand before each generic one. */
  contentFont: string;
  /** The fonts named in Word documents; null leaves Word its defaults. */
  wordFonts: { latin: string; eastAsian: string } | null;
  /** Text size and column width in CSS pixels, before the content zoom. */
  contentSize: number;
  contentWidth: number;
  samples: Readonly<Record<Theme, SkinSample>>;
}

export const SKIN_TABLE: Readonly<Record<Skin, SkinInfo>> = {
  ink: {
    id: "ink",
    label: "skin.ink",
    contentFont:
      '-apple-system, BlinkMacSystemFont, "PingFang SC", "Hiragino Sans GB", system-ui, Cantarell, "Noto Sans CJK SC", sans-serif',
    wordFonts: null,
    contentSize: 16,
    contentWidth: 860,
    samples: {
      light: { bg: "#fbfcfb", text: "#22313a", muted: "#5b6b70", link: "#b4502a", codeBg: "#eef3f1", border: "#d5e0dc" },
      dark: { bg: "#151c20", text: "#dce4e3", muted: "#93a3a6", link: "#f08a55", codeBg: "#1e282d", border: "#2b373d" },
    },
  },
  paper: {
    id: "paper",
    label: "skin.paper",
    contentFont: '"Quelnor Garamond", "Songti SC", STSong, "Noto Serif CJK SC", serif',
    wordFonts: { latin: "Georgia", eastAsian: "SimSun" },
    contentSize: 17,
    contentWidth: 860,
    samples: {
      light: { bg: "#f5efe3", text: "#3b2f27", muted: "#6b5b4e", link: "#a3392a", codeBg: "#ece3d3", border: "#ddd0bc" },
      dark: { bg: "#1e1915", text: "#e6dccd", muted: "#a89a89", link: "#e8916b", codeBg: "#2a231d", border: "#3a3129" },
    },
  },
  manuscript: {
    id: "manuscript",
    label: "skin.manuscript",
    contentFont:
      '"SF Mono", ui-monospace, SFMono-Regular, Menlo, "DejaVu Sans Mono", "PingFang SC", "Hiragino Sans GB", "Noto Sans CJK SC", monospace',
    wordFonts: { latin: "Courier New", eastAsian: "SimSun" },
    contentSize: 15,
    contentWidth: 760,
    samples: {
      light: { bg: "#f7f7f4", text: "#262626", muted: "#5e5e5a", link: "#2c4f7c", codeBg: "#edede8", border: "#dadad4" },
      dark: { bg: "#1c1c1b", text: "#dadad6", muted: "#9a9a95", link: "#8fb4e0", codeBg: "#262624", border: "#33332f" },
    },
  },
};
