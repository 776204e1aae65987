import { Component, h, type FunctionComponent } from "preact";

// Field-by-field equality, the same the host applies to the engines' records:
// numbers by IEEE comparison (NaN never equal, 0 equal to -0), lists by length
// and position, objects by their own keys, and functions (handlers) only when
// they are the same function. An object is compared by content even against
// itself, so a record holding a NaN is never equal to anything.
export function equal(a: unknown, b: unknown): boolean {
  if (typeof a !== "object" || a === null || typeof b !== "object" || b === null) return a === b;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!equal(a[i], b[i])) return false;
    return true;
  }
  if (Array.isArray(b)) return false;
  const left = a as Record<string, unknown>;
  const right = b as Record<string, unknown>;
  const keys = Object.keys(left);
  if (keys.length !== Object.keys(right).length) return false;
  for (const key of keys) {
    if (!Object.hasOwn(right, key) || !equal(left[key], right[key])) return false;
  }
  return true;
}

// A component that renders again only when its new properties differ from the
// previous ones by `equal`. Written on Preact's own component class: the React
// compatibility layer's `memo` would also hook the making of every element of
// the page, on every push.
export function view<P extends object>(component: FunctionComponent<P>): FunctionComponent<P> {
  class View extends Component<P> {
    override shouldComponentUpdate(next: P): boolean {
      return !equal(this.props, next);
    }
    override render(props: P) {
      return h(component, props);
    }
  }
  return View as unknown as FunctionComponent<P>;
}
