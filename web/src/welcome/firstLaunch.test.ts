import { expect, it, vi } from "vitest";
import { WELCOME_SHOWN_KEY, welcomeOnFirstLaunch } from "./firstLaunch";

function memory(initial: Record<string, string> = {}) {
  const values = new Map(Object.entries(initial));
  return {
    values,
    getItem: vi.fn((key: string) => values.get(key) ?? null),
    setItem: vi.fn((key: string, value: string) => void values.set(key, value)),
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

it("on the first launch stores the mark and opens the welcome", () => {
  const storage = memory();
  const open = vi.fn(async () => "doc-1");
  expect(welcomeOnFirstLaunch(storage, open, vi.fn())).toBe(true);
  expect(storage.values.get(WELCOME_SHOWN_KEY)).toBe("1");
  expect(open).toHaveBeenCalledTimes(1);
});

it.each(["1", "", "yes"])("opens nothing once a mark (%j) is stored", (mark) => {
  const open = vi.fn(async () => "doc-1");
  expect(welcomeOnFirstLaunch(memory({ [WELCOME_SHOWN_KEY]: mark }), open, vi.fn())).toBe(false);
  expect(open).not.toHaveBeenCalled();
});

it("falls back when the welcome cannot be opened", async () => {
  const fallback = vi.fn();
  vi.spyOn(console, "warn").mockImplementation(() => {});
  welcomeOnFirstLaunch(memory(), () => Promise.reject(new Error("no text")), fallback);
  await settle();
  expect(fallback).toHaveBeenCalledTimes(1);
});

it("takes an unreadable or unwritable storage for a first launch", () => {
  const broken = {
    getItem: () => {
      throw new Error("denied");
    },
    setItem: () => {
      throw new Error("full");
    },
  };
  const open = vi.fn(async () => "doc-1");
  expect(welcomeOnFirstLaunch(broken, open, vi.fn())).toBe(true);
  expect(open).toHaveBeenCalledTimes(1);
});
