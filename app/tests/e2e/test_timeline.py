"""The day's timeline in the real shell, on recorded frames of a face photograph: while
measuring, the last ten minutes fill with presence and bars; the pointer's bucket shows in the
tooltip; "today" draws the day in five-minute bins with its table; a screenshot of the chart."""
import shutil
import tempfile
import unittest

from zuvo_harness import screenshot, time_left, viewable_window, write_settings
from test_main_measuring import MODELS, OnPhotoFrames

# The drawn chart as the page shows it: its SVG, rows and marks, and the table.
READ_CHART = """
const chart = document.getElementById('chart');
const svg = chart.querySelector('svg');
const tip = chart.querySelector('.chart-tooltip');
const table = document.querySelector('#tableWrap table');
return {
  width: chart.clientWidth,
  svgWidth: svg ? Number(svg.getAttribute('width')) : null,
  empty: chart.querySelector('.chart-empty')?.textContent ?? null,
  labels: svg ? [...svg.querySelectorAll('.row-label')].map((e) => e.textContent) : [],
  gutter: svg ? Number(svg.querySelector('.grid').getAttribute('x1')) : null,
  rows: svg ? [...svg.querySelectorAll('path.bars')].map((p) => p.dataset.row) : [],
  presence: svg ? [...svg.querySelectorAll('.presence')]
    .flatMap((p) => p.getAttribute('d').split('M').filter(Boolean).map((mark) => Number(mark.split(' ')[0])))
    .sort((a, b) => a - b) : [],
  ticks: svg ? [...svg.querySelectorAll('.tick')].map((e) => e.textContent) : [],
  tooltip: tip.hidden ? null : [...tip.children].map((e) => e.textContent),
  tableRows: table ? [...table.querySelectorAll('tbody th')].map((th) => th.textContent) : [],
  pressed: document.querySelector('[data-range][aria-pressed="true"]').dataset.range,
};
"""


class TimelineWhileMeasuring(OnPhotoFrames):
    def test_the_timeline_fills_while_measuring(self):
        data = tempfile.mkdtemp(prefix="zuvo-data-")
        self.addCleanup(shutil.rmtree, data, True)
        write_settings(data)
        app = self.start_app(data_dir=data, env={"ZUVO_LOCALE": "ja", "ZUVO_FAKE_FRAMES": self.frames, "ZUVO_MODELS_DIR": MODELS})
        try:
            self.journey(app)
        finally:
            if app.process.poll() is None:
                app.stop()

    def chart(self, app, condition, what, timeout=60):
        return app.poll("main", "const c = (() => {" + READ_CHART + "})();" f"return ({condition}) ? c : null", what, timeout=timeout)

    def journey(self, app):
        app.wait_for_page("main")
        main = viewable_window("Zuvo")
        app.poll("main", "return document.documentElement.dataset.i18n === 'ready'", "the main page's start-up")
        # Before measuring, today holds nothing: the first views reply draws the empty text.
        idle = self.chart(app, "c.empty !== null", "the first views reply")
        self.assertEqual(idle["empty"], "まだ記録がありません。カメラを開始すると、ここに表情の推移が出ます。")

        app.eval("main", "document.getElementById('toggleBtn').click(); return true")
        # Once a face has been seen for a while, the last buckets show presence and bars.
        recent = self.chart(app, "c.presence.length >= 2 && c.rows.length >= 1 && c.tableRows.length >= 2",
                            "presence and bars in the last ten minutes", timeout=time_left())
        self.assertEqual(recent["pressed"], "recent")
        self.assertEqual(recent["labels"], ["笑顔", "眉間", "まばたき", "姿勢"])
        self.assertEqual(recent["svgWidth"], recent["width"])
        self.assertGreaterEqual(recent["gutter"], 84)
        self.assertRegex(recent["tableRows"][-1], r"^\d\d:\d\d:\d\d$")

        # The pointer over the newest present bucket: the tooltip reads its ten seconds.
        app.eval("main", """
          const plot = document.querySelector('#chart .chart-plot');
          const marks = [...plot.querySelectorAll('.presence')]
            .flatMap((p) => p.getAttribute('d').split('M').filter(Boolean).map((mark) => Number(mark.split(' ')[0])));
          const box = plot.getBoundingClientRect();
          const x = box.left + Math.max(...marks) + 1;
          plot.dispatchEvent(new PointerEvent('pointermove', { clientX: x, clientY: box.top + 30, bubbles: true }));
          return true;""")
        tip = self.chart(app, "c.tooltip !== null", "the tooltip")["tooltip"]
        self.assertRegex(tip[0], r"^\d\d:\d\d:\d\d–\d\d:\d\d:\d\d$")
        self.assertEqual(len(tip), 6)

        # Today, in five-minute bins.
        app.eval("main", "document.querySelector('[data-range=\"day\"]').click(); return true")
        day = self.chart(app, "c.pressed === 'day' && c.tableRows.length >= 1 && /^\\d\\d:\\d\\d$/.test(c.tableRows[0])",
                         "today's bins")
        self.assertGreaterEqual(len(day["presence"]), 1)
        app.eval("main", "document.getElementById('tableView').open = true;"
                         "document.getElementById('chart').scrollIntoView({ block: 'start' });"
                         "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))); return true")
        screenshot("main-timeline-day-ja", main)

        app.eval("main", "document.getElementById('toggleBtn').click(); return true")
        app.poll("main", "return document.getElementById('toggleBtn').textContent === '計測を開始'", "the stop")
        self.assertEqual(app.stop(), 0)


if __name__ == "__main__":
    unittest.main()
