import { render, type ComponentChildren } from "preact";
import { act } from "preact/test-utils";
import { signal, type Signal } from "@preact/signals";
import { BridgeContext, type ViewCommand } from "./bridge";
import { Tab, TabContext } from "./tab";

// A component rendered into the document for a test, with a fake host bridge
// that keeps what it is sent and a `Tab` selector of its own. The host's
// answer to a request is `answer`'s, by default done at once.
export interface Mounted {
  root: HTMLElement;
  sent: ViewCommand[];
  answer: (command: ViewCommand) => Promise<void>;
  tab: Signal<Tab>;
  rerender(children: ComponentChildren): void;
  unmount(): void;
}

export function mount(children: ComponentChildren): Mounted {
  const root = document.createElement("div");
  document.body.append(root);
  const sent: ViewCommand[] = [];
  const mounted = { answer: (_: ViewCommand) => Promise.resolve() };
  const bridge = {
    send: (command: ViewCommand) => void sent.push(command),
    request: (command: ViewCommand) => {
      sent.push(command);
      return mounted.answer(command);
    },
  };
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
  return Object.assign(mounted, {
    root,
    sent,
    tab,
    rerender,
    unmount() {
      act(() => render(null, root));
      root.remove();
    },
  });
}

// The text of every element that `selector` matches, in document order.
export function texts(root: ParentNode, selector: string): (string | null)[] {
  return Array.from(root.querySelectorAll(selector)).map((node) => node.textContent);
}
