import { view } from "./equal";
import type { LogEntry } from "./model";

const EVENT_CLASSES = ["ev opp", "ev stale", "ev conn", "ev listing"];

// A titled list of event lines, newest first.
export const EventLog = view(function EventLog(props: { title: string; entries: LogEntry[] }) {
  const { entries } = props;
  return (
    <div class="card events">
      <h3>{props.title}</h3>
      {entries.length === 0 && <p class="muted">Nothing yet.</p>}
      <ul>
        {entries.map((entry, index) => (
          <li key={entries.length - index} class={EVENT_CLASSES[entry.kind]}>
            <span class="ev-time">{entry.time}</span>
            <span>{entry.text}</span>
          </li>
        ))}
      </ul>
    </div>
  );
});
