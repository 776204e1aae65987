import { createContext } from "preact";
import { useContext } from "preact/hooks";
import { signal, type Signal } from "@preact/signals";

// The main window's view selector, shared by the root view with every panel.
export const enum Tab {
  Market = 0,
  NewListings = 1,
}

export const TabContext = createContext<Signal<Tab>>(signal(Tab.Market));

export function useTab(): Signal<Tab> {
  return useContext(TabContext);
}
