// The day's timeline chart of the main window, drawn into a container with its data table
// in a second host. This version keeps the buckets it is given and draws nothing yet.
import "./i18n.js";

export class TimelineChart {
  constructor(container, tableHost) {
    this.container = container;
    this.tableHost = tableHost;
    this.buckets = [];
  }

  update(buckets) {
    this.buckets = Array.isArray(buckets) ? buckets : [];
  }
}
