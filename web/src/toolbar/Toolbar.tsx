// The formatting toolbar over the documents. Its buttons never take the
// focus from the editor; each command runs on the editor that shows the
// active document and gives the focus back to it. While the View menu's
// switch hides it, it collapses and is inert, except that a link request
// shows it at once, with its link panel open, until that panel closes.
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type FormEvent,
  type MouseEvent as ReactMouseEvent,
  type ReactNode,
} from "react";
import { shortcutHint } from "../commands/catalogue";
import type { FormatCommand } from "../editor/commands/formatCommand";
import type { ActiveState } from "../editor/factory/types";
import { SizeGrid } from "../editor/tables/SizeGrid";
import { translate } from "../i18n/translate";
import type { MessageKey } from "../i18n/messageKey";
import * as Icons from "./icons";
import { BG_COLORS, currentSwatch, highlightBar, TEXT_COLORS, type Swatch } from "./palettes";
import { ToolbarDropdown, type DropdownItem } from "./ToolbarDropdown";
import { toolbarControls, type ControlState } from "./toolbarModel";
import "./toolbar.css";

export interface ToolbarProps {
  /** The editor's state at the caret; null in source mode, for plain text and before the editor is ready. */
  readonly state: ActiveState | null;
  /** Which document the toolbar shows; a new one ends a peek and closes the link panel. */
  readonly docKey: string | null;
  /** Runs an editor command and gives the focus back to the editor. */
  readonly run: (command: FormatCommand) => void;
  readonly focusEditor: () => void;
  readonly painting: boolean;
  readonly onTogglePainter: () => void;
  readonly fullScreen: boolean;
  readonly setFullScreen: (on: boolean) => void;
  readonly onInsertImage: () => void;
  readonly onInsertAttachment: () => void;
  readonly sourceMode: boolean;
  readonly plainText: boolean;
  readonly hidden: boolean;
  /** Each increase opens the link panel. */
  readonly linkRequest: number;
  /** Whether any of the toolbar's menus is open. */
  readonly onMenuOpenChange?: (open: boolean) => void;
}

/** How long the collapse and the expansion take. */
export const TOOLBAR_ANIMATION_MS = 150;

const UNDO_KEYS = "Ctrl+Z";
const REDO_KEYS = "Ctrl+Shift+Z";
const CALLOUTS = ["note", "tip", "important", "warning", "caution"] as const;

/** The catalogue's shown keys of an entry; none for entries it does not hold. */
function keysOf(id: string): string | undefined {
  try {
    return shortcutHint(id);
  } catch {
    return undefined;
  }
}

function titled(name: string, keys: string | undefined): string {
  return keys ? translate("toolbar.withShortcut", { name, shortcut: keys }) : name;
}

const keepFocus = (event: ReactMouseEvent) => {
  if (!(event.target instanceof HTMLInputElement)) event.preventDefault();
};

interface ButtonProps {
  readonly label: string;
  readonly title?: string;
  readonly control: ControlState;
  readonly onClick: () => void;
  readonly children: ReactNode;
}

function Button({ label, title, control, onClick, children }: ButtonProps) {
  return (
    <button
      type="button"
      className="tb-btn"
      aria-label={label}
      title={title ?? label}
      disabled={!control.enabled}
      {...(control.pressed === undefined ? {} : { "aria-pressed": control.pressed })}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

const Separator = () => <span className="tb-sep" aria-hidden="true" />;

function LinkPanel({ href, onSubmit }: { href: string; onSubmit: (href: string) => void }) {
  const [value, setValue] = useState(href);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    input.current?.focus({ preventScroll: true });
    input.current?.select();
  }, []);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onSubmit(value);
  };
  return (
    <form className="tb-link-panel" onSubmit={submit}>
      <input
        ref={input}
        className="tb-link-input"
        type="text"
        value={value}
        spellCheck={false}
        aria-label={translate("toolbar.link")}
        placeholder={translate("toolbar.linkPlaceholder")}
        onChange={(event) => setValue(event.target.value)}
      />
      <button type="submit" className="tb-link-ok">
        {translate("toolbar.ok")}
      </button>
    </form>
  );
}

interface PaletteProps {
  readonly palette: readonly Swatch[];
  readonly current: string | null;
  readonly noneLabel: MessageKey;
  readonly onPick: (color: string | null) => void;
}

/** A palette's "no colour" entry and its swatches; the current one is marked. */
export function Palette({ palette, current, noneLabel, onPick }: PaletteProps) {
  const index = currentSwatch(palette, current);
  return (
    <div className="tb-palette">
      <button type="button" className="tb-palette-none" aria-pressed={index === -1} onClick={() => onPick(null)}>
        {translate(noneLabel)}
      </button>
      <div className="tb-swatches">
        {palette.map((swatch, i) => (
          <button
            key={swatch.value}
            type="button"
            className="tb-swatch"
            title={translate(swatch.name)}
            aria-label={translate(swatch.name)}
            aria-pressed={index === i}
            style={{ background: swatch.swatch }}
            onClick={() => onPick(swatch.value)}
          />
        ))}
      </div>
    </div>
  );
}

const ALIGN_ICONS = { left: Icons.AlignLeftIcon, center: Icons.AlignCenterIcon, right: Icons.AlignRightIcon } as const;

export function Toolbar(props: ToolbarProps) {
  const { state, docKey, run, focusEditor, painting, fullScreen, sourceMode, plainText, hidden, linkRequest } = props;
  const controls = toolbarControls({ state, sourceMode, plainText, painting });
  const marks = state?.marks ?? null;

  // Which menus are open, told to the owner as one flag.
  const openMenus = useRef(new Set<string>());
  const onMenus = useRef(props.onMenuOpenChange);
  onMenus.current = props.onMenuOpenChange;
  const tracked = useCallback(
    (key: string, panel: boolean) => (open: boolean) => {
      const was = openMenus.current.size > 0;
      if (open) openMenus.current.add(key);
      else openMenus.current.delete(key);
      const now = openMenus.current.size > 0;
      if (now !== was) onMenus.current?.(now);
      // The link panel and the size grid hold the focus while open.
      if (panel && !open) focusEditor();
    },
    [focusEditor],
  );

  // Peeking: a link request shows the hidden toolbar until its panel closes,
  // the document changes or the link control is disabled.
  const linkEnabled = controls.link.enabled;
  const [peeking, setPeeking] = useState(false);
  const seenRequest = useRef(linkRequest);
  useLayoutEffect(() => {
    if (linkRequest === seenRequest.current) return;
    seenRequest.current = linkRequest;
    if (linkEnabled && hidden) setPeeking(true);
  }, [linkRequest, linkEnabled, hidden]);
  useLayoutEffect(() => setPeeking(false), [docKey]);
  useLayoutEffect(() => {
    if (!linkEnabled) setPeeking(false);
  }, [linkEnabled]);
  const linkOpenChange = useMemoOpenChange(tracked("link", true), setPeeking);

  // Only the View switch animates; a peek shows and hides at once.
  const collapsed = hidden && !peeking;
  const [animating, setAnimating] = useState(false);
  const seenHidden = useRef(hidden);
  useLayoutEffect(() => {
    if (seenHidden.current === hidden) return;
    seenHidden.current = hidden;
    setAnimating(true);
    const timer = setTimeout(() => setAnimating(false), TOOLBAR_ANIMATION_MS + 50);
    return () => clearTimeout(timer);
  }, [hidden]);

  const command = (cmd: FormatCommand) => () => run(cmd);
  const item = (key: string, label: string, cmd: FormatCommand, extra: Partial<DropdownItem> = {}): DropdownItem => ({
    key,
    label,
    run: command(cmd),
    ...extra,
  });

  const level = state?.headingLevel ?? -1;
  const headingItems: DropdownItem[] = [
    item(
      "paragraph",
      translate("toolbar.paragraph"),
      { type: "heading", level: 0 },
      {
        active: level === 0,
        icon: <Icons.ParagraphIcon size={16} />,
        ...hintOf("paragraph"),
      },
    ),
    ...[1, 2, 3, 4, 5, 6].map((n) =>
      item(
        `heading-${n}`,
        translate("toolbar.headingN", { level: n }),
        { type: "heading", level: n },
        {
          active: level === n,
          ...hintOf(`heading-${n}`),
        },
      ),
    ),
  ];

  const insertItems: DropdownItem[] = [
    item(
      "code-block",
      translate("toolbar.codeBlock"),
      { type: "codeBlock" },
      {
        disabled: !controls.codeBlock.enabled,
        icon: <Icons.CodeIcon size={16} />,
        ...hintOf("code-block"),
      },
    ),
    item(
      "divider",
      translate("toolbar.divider"),
      { type: "hr" },
      {
        disabled: !controls.divider.enabled,
        icon: <Icons.DividerIcon size={16} />,
        ...hintOf("hr"),
      },
    ),
    item(
      "math-block",
      translate("toolbar.mathBlock"),
      { type: "mathBlock" },
      {
        disabled: !controls.mathBlock.enabled,
        icon: <Icons.MathIcon size={16} />,
        ...hintOf("math-block"),
      },
    ),
    item(
      "mermaid",
      translate("toolbar.mermaid"),
      { type: "mermaid" },
      {
        disabled: !controls.mermaid.enabled,
        icon: <Icons.DiagramIcon size={16} />,
      },
    ),
    {
      key: "image",
      label: translate("toolbar.image"),
      disabled: !controls.image.enabled,
      icon: <Icons.ImageIcon size={16} />,
      ...hintOf("image"),
      run: props.onInsertImage,
    },
  ];

  const quoteItems: DropdownItem[] = [
    item(
      "quote",
      translate("toolbar.quote"),
      { type: "blockquote" },
      {
        active: state?.blockquote ?? false,
        icon: <Icons.QuoteIcon size={16} />,
        ...hintOf("quote"),
      },
    ),
    ...CALLOUTS.map((kind) =>
      item(`callout-${kind}`, translate(`toolbar.callout.${kind}`), { type: "callout", kind }, { icon: <Icons.CalloutIcon size={16} /> }),
    ),
  ];

  const scriptItems: DropdownItem[] = [
    item(
      "superscript",
      translate("toolbar.superscript"),
      { type: "superscript" },
      {
        active: controls.superscript.pressed ?? false,
        icon: <Icons.SuperscriptIcon size={16} />,
      },
    ),
    item(
      "subscript",
      translate("toolbar.subscript"),
      { type: "subscript" },
      {
        active: controls.subscript.pressed ?? false,
        icon: <Icons.SubscriptIcon size={16} />,
      },
    ),
  ];

  const listItems: DropdownItem[] = [
    item(
      "bullet-list",
      translate("toolbar.bulletList"),
      { type: "bulletList" },
      {
        active: controls.bulletList.pressed ?? false,
        icon: <Icons.ListIcon size={16} />,
        ...hintOf("bullet-list"),
      },
    ),
    item(
      "ordered-list",
      translate("toolbar.orderedList"),
      { type: "orderedList" },
      {
        active: controls.orderedList.pressed ?? false,
        icon: <Icons.OrderedListIcon size={16} />,
        ...hintOf("ordered-list"),
      },
    ),
  ];

  const align = state?.align ?? "left";
  const AlignIcon = ALIGN_ICONS[align];
  const alignItems: DropdownItem[] = (["left", "center", "right"] as const).map((value) => {
    const Icon = ALIGN_ICONS[value];
    const label = translate(value === "left" ? "toolbar.alignLeft" : value === "center" ? "toolbar.alignCenter" : "toolbar.alignRight");
    return item(
      `align-${value}`,
      label,
      { type: "align", align: value },
      { active: state !== null && align === value, icon: <Icon size={16} /> },
    );
  });

  const textColor = marks?.textColor ?? null;
  const highlight = marks?.highlight ?? null;

  return (
    <div
      className="toolbar-wrap"
      data-collapsed={collapsed ? "" : undefined}
      data-animate={animating ? "" : undefined}
      data-peek={peeking ? "" : undefined}
      inert={collapsed}
    >
      <div className="toolbar" role="toolbar" aria-label={translate("toolbar.label")} onMouseDown={keepFocus}>
        <Button
          label={translate("toolbar.undo")}
          title={titled(translate("toolbar.undo"), UNDO_KEYS)}
          control={controls.undo}
          onClick={command({ type: "undo" })}
        >
          <Icons.UndoIcon />
        </Button>
        <Button
          label={translate("toolbar.redo")}
          title={titled(translate("toolbar.redo"), REDO_KEYS)}
          control={controls.redo}
          onClick={command({ type: "redo" })}
        >
          <Icons.RedoIcon />
        </Button>
        <Separator />
        <Button
          label={translate("toolbar.painter")}
          title={translate("toolbar.painterHint")}
          control={controls.painter}
          onClick={() => {
            props.onTogglePainter();
            focusEditor();
          }}
        >
          <Icons.PainterIcon />
        </Button>
        <Button
          label={translate("toolbar.clearFormat")}
          title={titled(translate("toolbar.clearFormat"), keysOf("clear-format"))}
          control={controls.clearFormat}
          onClick={command({ type: "clearFormat" })}
        >
          <Icons.ClearFormatIcon />
        </Button>
        <Separator />
        <Button
          label={translate("toolbar.heading2")}
          title={titled(translate("toolbar.heading2"), keysOf("heading-2"))}
          control={controls.heading2}
          onClick={command({ type: "heading", level: 2 })}
        >
          <Icons.Heading2Icon />
        </Button>
        <Button
          label={translate("toolbar.heading3")}
          title={titled(translate("toolbar.heading3"), keysOf("heading-3"))}
          control={controls.heading3}
          onClick={command({ type: "heading", level: 3 })}
        >
          <Icons.Heading3Icon />
        </Button>
        <ToolbarDropdown
          label={<Icons.HeadingIcon />}
          ariaLabel={translate("toolbar.headingLevel")}
          title={translate("toolbar.headingLevelHint", { first: keysOf("paragraph") ?? "", last: keysOf("heading-6") ?? "" })}
          disabled={!controls.headingLevel.enabled}
          items={headingItems}
          onOpenChange={tracked("heading", false)}
        />
        <Separator />
        <Button
          label={translate("toolbar.bold")}
          title={titled(translate("toolbar.bold"), keysOf("bold"))}
          control={controls.bold}
          onClick={command({ type: "bold" })}
        >
          <Icons.BoldIcon />
        </Button>
        <Button
          label={translate("toolbar.italic")}
          title={titled(translate("toolbar.italic"), keysOf("italic"))}
          control={controls.italic}
          onClick={command({ type: "italic" })}
        >
          <Icons.ItalicIcon />
        </Button>
        <Button
          label={translate("toolbar.strike")}
          title={titled(translate("toolbar.strike"), keysOf("strike"))}
          control={controls.strike}
          onClick={command({ type: "strike" })}
        >
          <Icons.StrikeIcon />
        </Button>
        <Button
          label={translate("toolbar.underline")}
          title={titled(translate("toolbar.underline"), keysOf("underline"))}
          control={controls.underline}
          onClick={command({ type: "underline" })}
        >
          <Icons.UnderlineIcon />
        </Button>
        <Button
          label={translate("toolbar.highlight")}
          title={titled(translate("toolbar.highlight"), keysOf("highlight"))}
          control={controls.highlight}
          onClick={command({ type: "highlight" })}
        >
          <Icons.HighlightIcon />
        </Button>
        <Separator />
        <ToolbarDropdown
          label={<Icons.PlusIcon />}
          ariaLabel={translate("toolbar.insert")}
          title={translate("toolbar.insert")}
          disabled={!controls.insert.enabled}
          items={insertItems}
          onOpenChange={tracked("insert", false)}
        />
        <ToolbarDropdown
          key={docKey ?? ""}
          label={<Icons.LinkIcon />}
          ariaLabel={translate("toolbar.link")}
          title={titled(translate("toolbar.link"), keysOf("link"))}
          pressed={controls.link.pressed ?? false}
          disabled={!controls.link.enabled}
          openRequest={linkRequest}
          onOpenChange={linkOpenChange}
          panel={(close) => (
            <LinkPanel
              href={marks?.link ?? ""}
              onSubmit={(href) => {
                close();
                run({ type: "link", href });
              }}
            />
          )}
        />
        <Button label={translate("toolbar.attachment")} control={controls.attachment} onClick={props.onInsertAttachment}>
          <Icons.AttachmentIcon />
        </Button>
        <ToolbarDropdown
          label={<Icons.TableIcon />}
          ariaLabel={translate("toolbar.insertTable")}
          title={titled(translate("toolbar.insertTable"), keysOf("table"))}
          disabled={!controls.insertTable.enabled}
          onOpenChange={tracked("table", true)}
          panel={(close) => (
            <SizeGrid
              current={null}
              onCancel={close}
              onPick={(size) => {
                close();
                run({ type: "table", rows: size.rows, cols: size.cols });
              }}
            />
          )}
        />
        <Separator />
        <Button
          label={translate("toolbar.taskList")}
          title={titled(translate("toolbar.taskList"), keysOf("task-list"))}
          control={controls.taskList}
          onClick={command({ type: "taskList" })}
        >
          <Icons.TaskListIcon />
        </Button>
        <ToolbarDropdown
          label={<Icons.QuoteIcon />}
          ariaLabel={translate("toolbar.quote")}
          title={translate("toolbar.quote")}
          pressed={controls.quote.pressed ?? false}
          disabled={!controls.quote.enabled}
          items={quoteItems}
          onOpenChange={tracked("quote", false)}
        />
        <ToolbarDropdown
          label={<Icons.SuperscriptIcon />}
          ariaLabel={translate("toolbar.script")}
          title={translate("toolbar.script")}
          disabled={!controls.script.enabled}
          items={scriptItems}
          onOpenChange={tracked("script", false)}
        />
        <ToolbarDropdown
          label={<Icons.ListIcon />}
          ariaLabel={translate("toolbar.list")}
          title={translate("toolbar.list")}
          disabled={!controls.list.enabled}
          items={listItems}
          onOpenChange={tracked("list", false)}
        />
        <ToolbarDropdown
          label={<AlignIcon />}
          ariaLabel={translate("toolbar.align")}
          title={translate("toolbar.align")}
          disabled={!controls.align.enabled}
          items={alignItems}
          onOpenChange={tracked("align", false)}
        />
        <Separator />
        <ToolbarDropdown
          label={<Icons.TextColorIcon color={textColor} />}
          ariaLabel={translate("toolbar.textColor")}
          title={translate("toolbar.textColor")}
          disabled={!controls.textColor.enabled}
          onOpenChange={tracked("textColor", false)}
          panel={(close) => (
            <Palette
              palette={TEXT_COLORS}
              current={textColor}
              noneLabel="toolbar.textColorDefault"
              onPick={(color) => {
                close();
                run(color === null ? { type: "textColor" } : { type: "textColor", color });
              }}
            />
          )}
        />
        <ToolbarDropdown
          label={<Icons.BgColorIcon color={highlightBar(highlight)} />}
          ariaLabel={translate("toolbar.bgColor")}
          title={translate("toolbar.bgColor")}
          disabled={!controls.bgColor.enabled}
          onOpenChange={tracked("bgColor", false)}
          panel={(close) => (
            <Palette
              palette={BG_COLORS}
              current={highlight}
              noneLabel="toolbar.bgColorNone"
              onPick={(color) => {
                close();
                run({ type: "bgColor", color });
              }}
            />
          )}
        />
        <span className="tb-fill" />
        <Button
          label={translate(fullScreen ? "toolbar.exitFullScreen" : "toolbar.enterFullScreen")}
          control={controls.fullScreen}
          onClick={() => {
            props.setFullScreen(!fullScreen);
            focusEditor();
          }}
        >
          {fullScreen ? <Icons.MinimizeIcon /> : <Icons.MaximizeIcon />}
        </Button>
      </div>
    </div>
  );
}

/** A catalogue entry's keys as a menu item's hint. */
function hintOf(id: string): { hint?: string } {
  const keys = keysOf(id);
  return keys ? { hint: keys } : {};
}

/** The link panel's open changes: tracked like every menu, and a closed panel ends the peek. */
function useMemoOpenChange(track: (open: boolean) => void, setPeeking: (on: boolean) => void): (open: boolean) => void {
  const latest = useRef(track);
  latest.current = track;
  return useCallback(
    (open: boolean) => {
      latest.current(open);
      if (!open) setPeeking(false);
    },
    [setPeeking],
  );
}
