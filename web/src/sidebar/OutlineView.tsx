// The Outline tab: one button per heading of the active document, indented by
// level, the heading in view marked and kept in sight.
import { useEffect, useRef } from "react";
import { useStore } from "zustand";
import { translate } from "../i18n/translate";
import type { Outline } from "./outline";

export function OutlineView({ outline }: { outline: Outline }) {
  const headings = useStore(outline.store, (s) => s.headings);
  const current = useStore(outline.store, (s) => s.currentHeading);
  const list = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const marked = list.current?.querySelector<HTMLElement>("[data-current]");
    // jsdom has no scrolling.
    marked?.scrollIntoView?.({ block: "nearest" });
  }, [current, headings]);

  if (headings.length === 0) return <p className="outline-empty">{translate("sidebar.noHeadings")}</p>;
  const top = Math.min(...headings.map((h) => h.level));
  return (
    <div ref={list} className="outline">
      {headings.map((heading, index) => {
        const text = heading.text.trim() === "" ? translate("sidebar.emptyHeading") : heading.text;
        return (
          <button
            key={index}
            type="button"
            className="outline-item"
            title={text}
            data-level={heading.level}
            data-current={index === current || undefined}
            style={{ paddingLeft: 12 + 16 * (heading.level - top) }}
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => outline.reveal(index)}
          >
            {text}
          </button>
        );
      })}
    </div>
  );
}
