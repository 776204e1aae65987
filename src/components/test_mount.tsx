import { render, type ComponentChildren } from "preact";
import { act } from "preact/test-utils";
import { signal, type Signal } from "@preact/signals";
import { BridgeContext, type ViewCommand } from "./bridge";
import { Tab, TabContext } from "./tab";

// A component rendered into the document for a test, with a fake host bridge
// that keeps what it is sent and a `Tab` selector of its own.
export interface Mounted {
  root: HTMLElement;
  sent: ViewCommand[];
  tab: Signal<Tab>;
  rerender(children: ComponentChildren): void;
  unmount(): void;
}

export function mount(children: ComponentChildren): Mounted {
  const root = document.createElement("div");
  document.body.append(root);
  const sent: ViewCommand[] = [];
  const bridge = { send: (command: ViewCommand) => sent.push(command) };
  const tab = signal(Tab.Market);
  const rerender = (next: ComponentChildren) =>
    act(() => {
      render(
        <BridgeContext.Provider value={bridge}>
          <TabContext.Provider value={tab}>{next}</TabContext.Provider>
        </BridgeContext.Provider>,
        root,
      );
    });
  rerender(children);
  return {
    root,
    sent,
    tab,
    rerender,
    unmount() {
      act(() => render(null, root));
      root.remove();
    },
  };
}

// The text of every element that `selector` matches, in document order.
export function texts(root: ParentNode, selector: string): (string | null)[] {
  return Array.from(root.querySelectorAll(selector)).map((node) => node.textContent);
}
