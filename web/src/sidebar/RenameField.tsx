// The in-place name field of a tree row (and of a tab): Enter or leaving it
// commits, Escape cancels. A commit that fails keeps the field for another try.
import { useLayoutEffect, useRef, type KeyboardEvent, type SyntheticEvent } from "react";
import { translate } from "../i18n/translate";
import "./renameField.css";

export type CommitVia = "enter" | "blur";

/** The callbacks know which entry they rename, so a tree row and a tab can share the field. */
export interface RenameFieldProps {
  /** The current name, shown first. */
  name: string;
  isDir: boolean;
  /** True when the field is done (renamed, or given up); false keeps it for another try. */
  onCommit(name: string, via: CommitVia): Promise<boolean>;
  onCancel(): void;
}

/** Where the selected part of a name ends: before the extension of a file, else at its end. */
export function stemEnd(name: string, isDir: boolean): number {
  const dot = name.lastIndexOf(".");
  return isDir || dot <= 0 ? name.length : dot;
}

const keepInside = (event: SyntheticEvent) => event.stopPropagation();

export function RenameField({ name, isDir, onCommit, onCancel }: RenameFieldProps) {
  const input = useRef<HTMLInputElement>(null);
  const busy = useRef(false);
  const done = useRef(false);

  const selectStem = () => {
    const field = input.current;
    if (!field) return;
    field.focus();
    field.setSelectionRange(0, stemEnd(field.value, isDir));
  };

  // Only on appearance: the name shown first is selected once.
  useLayoutEffect(() => selectStem(), []);

  // One commit at a time; once one has finished the field, nothing more.
  const commit = async (via: CommitVia) => {
    const field = input.current;
    if (!field || busy.current || done.current) return;
    busy.current = true;
    let finished: boolean;
    try {
      finished = await onCommit(field.value, via);
    } finally {
      busy.current = false;
    }
    if (finished) done.current = true;
    else if (field.isConnected) selectStem();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.nativeEvent.isComposing || event.keyCode === 229) return;
    if (event.key === "Enter") {
      event.preventDefault();
      void commit("enter");
    } else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      if (!done.current) onCancel();
    }
  };

  return (
    <input
      ref={input}
      className="tree-rename"
      aria-label={translate("tree.renameLabel")}
      defaultValue={name}
      spellCheck={false}
      autoComplete="off"
      autoCorrect="off"
      autoCapitalize="off"
      onKeyDown={onKeyDown}
      // Leaving the window is no decision about the name; the field waits for its return.
      onBlur={() => {
        if (document.hasFocus()) void commit("blur");
      }}
      onMouseDown={keepInside}
      onClick={keepInside}
      onContextMenu={keepInside}
    />
  );
}
