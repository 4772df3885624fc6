// The toolbar's line icons, drawn in the lucide style: 18 px on the toolbar,
// 16 px in its menus, in the current text colour.
import type { ReactNode } from "react";
import { Icon } from "../sidebar/icons";

const icon =
  (children: ReactNode) =>
  ({ size = 18 }: { size?: number }) => (
    <Icon className="tb-icon" size={size}>
      {children}
    </Icon>
  );

export const UndoIcon = icon(
  <>
    <path d="M9 14 4 9l5-5" />
    <path d="M4 9h10.5a5.5 5.5 0 0 1 0 11H11" />
  </>,
);
export const RedoIcon = icon(
  <>
    <path d="m15 14 5-5-5-5" />
    <path d="M20 9H9.5a5.5 5.5 0 0 0 0 11H13" />
  </>,
);
export const PainterIcon = icon(
  <>
    <rect x="4" y="3" width="14" height="6" rx="1.5" />
    <path d="M18 6h2v5h-8v3" />
    <rect x="10" y="14" width="4" height="7" rx="1" />
  </>,
);
export const ClearFormatIcon = icon(
  <>
    <path d="M4 7V4h16v3" />
    <path d="M5 20h6" />
    <path d="M13 4 8 20" />
    <path d="m15 15 5 5" />
    <path d="m20 15-5 5" />
  </>,
);
export const Heading2Icon = icon(
  <>
    <path d="M4 12h8M4 18V6M12 18V6" />
    <path d="M21 18h-4c0-4 4-3 4-6 0-1.5-2-2.5-4-1" />
  </>,
);
export const Heading3Icon = icon(
  <>
    <path d="M4 12h8M4 18V6M12 18V6" />
    <path d="M17.5 10.5c1.7-1 3.5 0 3.5 1.5a2 2 0 0 1-2 2" />
    <path d="M17 17.5c2 1.5 4 .3 4-1.5a2 2 0 0 0-2-2" />
  </>,
);
export const HeadingIcon = icon(<path d="M6 12h12M6 20V4M18 20V4" />);
export const ParagraphIcon = icon(<path d="M13 4v16M17 4v16M19 4H9.5a4.5 4.5 0 0 0 0 9H13" />);
export const BoldIcon = icon(<path d="M6 12h9a4 4 0 0 1 0 8H7a1 1 0 0 1-1-1V5a1 1 0 0 1 1-1h7a4 4 0 0 1 0 8" />);
export const ItalicIcon = icon(<path d="M19 4h-9M14 20H5M15 4 9 20" />);
export const StrikeIcon = icon(
  <>
    <path d="M16 4H9a3 3 0 0 0-2.83 4" />
    <path d="M14 12a4 4 0 0 1 0 8H6" />
    <path d="M4 12h16" />
  </>,
);
export const UnderlineIcon = icon(<path d="M6 4v6a6 6 0 0 0 12 0V4M4 20h16" />);
export const HighlightIcon = icon(
  <>
    <path d="m9 11-6 6v3h9l3-3" />
    <path d="m22 12-4.6 4.6a2 2 0 0 1-2.8 0l-5.2-5.2a2 2 0 0 1 0-2.8L14 4" />
  </>,
);
export const PlusIcon = icon(<path d="M5 12h14M12 5v14" />);
export const CodeIcon = icon(<path d="m16 18 6-6-6-6M8 6l-6 6 6 6" />);
export const DividerIcon = icon(<path d="M5 12h14" />);
export const MathIcon = icon(<path d="M18 7V4H6l6 8-6 8h12v-3" />);
export const DiagramIcon = icon(
  <>
    <rect x="3" y="3" width="8" height="8" rx="2" />
    <path d="M7 11v4a2 2 0 0 0 2 2h4" />
    <rect x="13" y="13" width="8" height="8" rx="2" />
  </>,
);
export const ImageIcon = icon(
  <>
    <rect x="3" y="3" width="18" height="18" rx="2" />
    <circle cx="9" cy="9" r="2" />
    <path d="m21 15-3.1-3.1a2 2 0 0 0-2.8 0L6 21" />
  </>,
);
export const LinkIcon = icon(
  <>
    <path d="M10 13a5 5 0 0 0 7.54.54l3-3a5 5 0 0 0-7.07-7.07l-1.72 1.71" />
    <path d="M14 11a5 5 0 0 0-7.54-.54l-3 3a5 5 0 0 0 7.07 7.07l1.71-1.71" />
  </>,
);
export const AttachmentIcon = icon(
  <path d="m21.4 11.1-9.2 9.2a6 6 0 0 1-8.5-8.5l8.6-8.6a4 4 0 0 1 5.7 5.7l-8.6 8.6a2 2 0 0 1-2.8-2.8l8.5-8.5" />,
);
export const TableIcon = icon(
  <>
    <rect x="3" y="3" width="18" height="18" rx="2" />
    <path d="M3 9h18M3 15h18M12 3v18" />
  </>,
);
export const TaskListIcon = icon(
  <>
    <rect x="3" y="5" width="6" height="6" rx="1" />
    <path d="m3 17 2 2 4-4M13 6h8M13 12h8M13 18h8" />
  </>,
);
export const QuoteIcon = icon(
  <>
    <path d="M16 3a2 2 0 0 0-2 2v6a2 2 0 0 0 2 2 1 1 0 0 1 1 1v1a2 2 0 0 1-2 2 1 1 0 0 0-1 1v2a1 1 0 0 0 1 1 6 6 0 0 0 6-6V5a2 2 0 0 0-2-2z" />
    <path d="M5 3a2 2 0 0 0-2 2v6a2 2 0 0 0 2 2 1 1 0 0 1 1 1v1a2 2 0 0 1-2 2 1 1 0 0 0-1 1v2a1 1 0 0 0 1 1 6 6 0 0 0 6-6V5a2 2 0 0 0-2-2z" />
  </>,
);
export const CalloutIcon = icon(
  <>
    <rect x="3" y="4" width="18" height="16" rx="2" />
    <path d="M7 4v16" />
  </>,
);
export const SuperscriptIcon = icon(<path d="m4 19 8-8M12 19l-8-8M20 12h-4c0-1.5.44-2 1.5-2.5S20 8.33 20 7.3c0-1.2-1.7-1.9-3.3-.8" />);
export const SubscriptIcon = icon(<path d="m4 5 8 8M12 5l-8 8M20 19h-4c0-1.5.44-2 1.5-2.5S20 15.33 20 14.3c0-1.2-1.7-1.9-3.3-.8" />);
export const ListIcon = icon(<path d="M3 12h.01M3 18h.01M3 6h.01M8 12h13M8 18h13M8 6h13" />);
export const OrderedListIcon = icon(<path d="M10 12h11M10 18h11M10 6h11M4 10h2M4 6h1v4M6 18H4c0-1 2-2 2-3s-1-1.5-2-1" />);
export const AlignLeftIcon = icon(<path d="M15 12H3M17 18H3M21 6H3" />);
export const AlignCenterIcon = icon(<path d="M17 12H7M19 18H5M21 6H3" />);
export const AlignRightIcon = icon(<path d="M21 12H9M21 18H7M21 6H3" />);
export const MaximizeIcon = icon(
  <path d="M8 3H5a2 2 0 0 0-2 2v3M21 8V5a2 2 0 0 0-2-2h-3M3 16v3a2 2 0 0 0 2 2h3M16 21h3a2 2 0 0 0 2-2v-3" />,
);
export const MinimizeIcon = icon(
  <path d="M8 3v3a2 2 0 0 1-2 2H3M21 8h-3a2 2 0 0 1-2-2V3M3 16h3a2 2 0 0 1 2 2v3M16 21v-3a2 2 0 0 1 2-2h3" />,
);

/** The text colour's letter over a bar of the current colour. */
export function TextColorIcon({ color }: { color: string | null }) {
  return (
    <span className="tb-color-icon">
      <Icon size={18}>
        <path d="m6 15 6-12 6 12M8.5 10h7" />
      </Icon>
      <span className="tb-color-bar" style={color ? { background: color } : { background: "currentColor" }} />
    </span>
  );
}

/** The highlighter over a bar of the current highlight; an empty outline when there is none. */
export function BgColorIcon({ color }: { color: string | null }) {
  return (
    <span className="tb-color-icon">
      <Icon size={18}>
        <path d="m9 11-6 6v1h6l3-3" />
        <path d="m20 8-4.6 4.6a2 2 0 0 1-2.8 0l-2.2-2.2a2 2 0 0 1 0-2.8L15 3" />
      </Icon>
      <span className="tb-color-bar" data-empty={color ? undefined : ""} style={color ? { background: color } : undefined} />
    </span>
  );
}
