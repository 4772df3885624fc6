// What the live reload needs of the editor that shows a document. The
// WYSIWYG editor's handle and the source editor both offer these calls under
// these names, so the composition root passes either one unchanged.

/** A changed block's extent in the scroll container's content coordinates. */
export interface ChangeSpot {
  readonly top: number;
  readonly bottom: number;
}

/** Where an applied change landed, for pointing at it when it is off screen. */
export interface ExternalChanges {
  readonly container: HTMLElement;
  spots(): readonly ChangeSpot[];
  /** Scrolls so the spot at index lies margin pixels below the container's top. */
  scrollTo?(index: number, margin: number): void;
}

export interface ExternalApplyResult {
  /** The text a save would write now. */
  readonly saved: string;
  /** null when no block changed. */
  readonly changes: ExternalChanges | null;
  /** The callback runs once if the user undoes past the applied change. */
  onUndone(callback: () => void): void;
}

export interface LiveEditor {
  isComposing(): boolean;
  /**
   * Replaces the changed blocks with those of text. null when it cannot apply
   * now (an input method is composing); throws when the text cannot be parsed.
   */
  applyExternal(text: string): ExternalApplyResult | null;
}

/** The editor that shows a document now. */
export type LiveTarget = { readonly kind: "source" | "wysiwyg"; readonly editor: LiveEditor };
