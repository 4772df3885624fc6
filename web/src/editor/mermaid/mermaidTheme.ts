// The settings of one render: Mermaid's "base" theme in the program's own
// colours, and the security settings that every render carries.

import type { MermaidConfig } from "mermaid";
import type { Theme } from "../../appearance/theme";

interface Palette {
  text: string;
  line: string;
  node: string;
  border: string;
  soft: string;
  accent: string;
  accentText: string;
  edgeLabelBackground: string;
  /** Eight colours, numbered from 1 where they are named. */
  scale: readonly string[];
}

export const MERMAID_PALETTES: Readonly<Record<Theme, Palette>> = {
  light: {
    text: "#22313A",
    line: "#7A8B8F",
    node: "#F1F5F3",
    border: "#C9D6D1",
    soft: "#F7F9F8",
    accent: "#E0703A",
    accentText: "#FFFFFF",
    edgeLabelBackground: "#FBFCFB",
    scale: ["#CFE3DC", "#F0D8C6", "#E7DEC0", "#D2DCE8", "#D6E4CC", "#ECD2D6", "#DAD3E9", "#CCE3E3"],
  },
  dark: {
    text: "#DCE4E3",
    line: "#8A9A9D",
    node: "#1F2A2F",
    border: "#3A4A50",
    soft: "#192226",
    accent: "#E0703A",
    accentText: "#FFFFFF",
    edgeLabelBackground: "#151C20",
    scale: ["#24393A", "#3B2E26", "#37331F", "#26303C", "#2C3727", "#3B2A2E", "#302B3B", "#233637"],
  },
};

/**
 * Labels are measured in the first family present, so the list names the
 * interface's own sans families of each system before the generic one.
 */
export const MERMAID_FONT_FAMILY =
  "-apple-system, BlinkMacSystemFont, 'PingFang SC', 'Hiragino Sans GB', system-ui, Ubuntu, Cantarell, 'Noto Sans', 'Noto Sans CJK SC', sans-serif";

/**
 * Keys no diagram may change through a directive or its front matter.
 * Besides Mermaid's own, the sanitiser configuration and the HTML labels:
 * either could let markup through that strict mode keeps out.
 */
export const MERMAID_SECURE_KEYS = [
  "secure",
  "securityLevel",
  "startOnLoad",
  "maxTextSize",
  "maxEdges",
  "suppressErrorRendering",
  "dompurifyConfig",
  "htmlLabels",
];

export function mermaidTheme(theme: Theme): MermaidConfig {
  const p = MERMAID_PALETTES[theme];
  const scale = (n: number) => p.scale[(n - 1) % p.scale.length]!;
  const variables: Record<string, string | boolean> = {
    darkMode: theme === "dark",
    fontFamily: MERMAID_FONT_FAMILY,
    fontSize: "15px",
    background: "transparent",
    textColor: p.text,
    primaryTextColor: p.text,
    secondaryTextColor: p.text,
    tertiaryTextColor: p.text,
    noteTextColor: p.text,
    primaryColor: p.node,
    primaryBorderColor: p.border,
    secondaryBorderColor: p.border,
    tertiaryBorderColor: p.border,
    clusterBorder: p.border,
    noteBorderColor: p.border,
    secondaryColor: scale(2),
    tertiaryColor: p.soft,
    clusterBkg: p.soft,
    lineColor: p.line,
    edgeLabelBackground: p.edgeLabelBackground,
    noteBkgColor: scale(3),
    git0: p.accent,
  };
  for (let i = 0; i < 12; i++) {
    variables[`cScale${i}`] = scale((i % 8) + 1);
    variables[`cScaleInv${i}`] = scale((i % 8) + 1);
    variables[`cScaleLabel${i}`] = p.text;
  }
  const config: MermaidConfig = {
    theme: "base",
    themeVariables: variables,
    startOnLoad: false,
    securityLevel: "strict",
    // Errors are shown by the preview; Mermaid's own error drawing would only cost time.
    suppressErrorRendering: true,
    secure: [...MERMAID_SECURE_KEYS],
  };
  if (theme === "light") config.themeCSS = ".eventWrapper { filter: none; }";
  return config;
}
