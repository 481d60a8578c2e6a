// Builds one chart over #chart and #tableWrap and hands it to the test as window.chart.
import { TimelineChart, ROWS } from '../../src/chart.js';

window.chart = new TimelineChart(document.getElementById('chart'), document.getElementById('tableWrap'));
window.ROWS = ROWS;
document.documentElement.dataset.probe = 'loaded';
