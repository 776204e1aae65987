import { view } from "./equal";
import { LogKind, type LogEntry } from "./model";

const EVENT_CLASSES: Record<LogKind, string> = {
  [LogKind.Opp]: "ev opp",
  [LogKind.Stale]: "ev stale",
  [LogKind.Conn]: "ev conn",
  [LogKind.Listing]: "ev listing",
};

export interface EventLogProps {
  title: string;
  entries: LogEntry[];
}

// A titled list of event lines, newest first. A line's key is its count from
// the oldest line, so a line pushed on top leaves every older line's node in
// place.
export const EventLog = view(function EventLog(props: EventLogProps) {
  const { entries } = props;
  return (
    <div class="card events">
      <h3>{props.title}</h3>
      {entries.length === 0 && <p class="muted">Nothing yet.</p>}
      <ul>
        {entries.map((entry, position) => (
          <li key={entries.length - position} class={EVENT_CLASSES[entry.kind]}>
            <span class="ev-time">{entry.time}</span>
            <span>{entry.text}</span>
          </li>
        ))}
      </ul>
    </div>
  );
});
