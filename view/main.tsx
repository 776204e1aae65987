import { render } from "preact";
import { App } from "./app";
import { receive } from "./bridge";

// The host calls `kelvaro.receive(message)` to push changed values.
(window as unknown as { kelvaro: { receive: typeof receive } }).kelvaro = { receive };

render(<App />, document.getElementById("app")!);
