import { EventLog } from "./event_log";
import { view } from "./equal";
import type { ScanSnapshot } from "./model";

export interface NewListingsProps {
  snapshot: ScanSnapshot;
  watched: string[];
}

// The new-listings view: the scanner's rows and its own event lines.
export const NewListingsPanel = view(function NewListingsPanel(props: NewListingsProps) {
  const { snapshot } = props;
  return (
    <>
      <header class="top">
        <h1>New listings</h1>
      </header>
      <div class="card">
        <p class="muted small">{snapshot.rows.length} listings</p>
      </div>
      <EventLog title="Detections" entries={snapshot.log} />
    </>
  );
});
