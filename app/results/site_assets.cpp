/*
 * Holds the style sheet and script of the results site as two character arrays for a page to
 * embed. The script looks up its elements as soon as it runs, so it has to stand after the tables,
 * filter boxes and history data. It reads that data as JSON, where a candidate's history lines
 * index into the runs and a run indexes into the machines. Opening a candidate's panel builds its
 * charts and runs table once, and makeSortable serves that table too. openTarget runs last, when
 * the toggle listeners are in place, so a panel opened through the address gets filled.
 */
#include "app/results/site_assets.h"

namespace kestrel::results {

// The header's extern declaration gives this array external linkage; a const array at namespace
// scope is otherwise local to its file. Colours go through custom properties, so the dark scheme
// redefines the variables and little else. The sticky cells stack by z-index: first column 1,
// header row 2 and their shared corner 3, or scrolled cells would slide over the corner. Printing
// turns the stickiness and the scroll boxes off, so that tables run on over the pages. Class names
// such as chart, wide, legend and Failed are also set by the script, so a renamed class has to
// change in both texts.
const char kSiteStyle[] = R"css(
:root { --bg: #fff; --fg: #222; --muted: #555; --line: #ddd; --head: #f2f2f2; --failed: #f4b6b6; --passed: #d9f0d9;
  --notrun: #e4e4e4; --other: #e8dcf4; --good: #c9ebc9; --fair: #f7e3a6; --poor: #f4b6b6; --link: #0645ad; }
@media (prefers-color-scheme: dark) {
  :root { --bg: #16181b; --fg: #e2e2e2; --muted: #a8a8a8; --line: #3a3d42; --head: #25282c; --failed: #6e2b2b;
    --passed: #24452a; --notrun: #33363a; --other: #3f3352; --good: #24452a; --fair: #5a4b1d; --poor: #6e2b2b;
    --link: #8ab4f8; }
  svg text { fill: var(--fg); }
}
html { background: var(--bg); color: var(--fg); }
body { font: 14px/1.4 system-ui, sans-serif; margin: 0 auto; max-width: 1280px; padding: 0 1em 3em; }
a { color: var(--link); }
h1 { margin: .6em 0 .2em; }
h2 { border-bottom: 2px solid var(--line); margin-top: 2em; }
h1, h2, h3, p, li, dd, summary { overflow-wrap: anywhere; }
nav { display: flex; flex-wrap: wrap; gap: .3em 1em; }
table { border-collapse: separate; border-spacing: 0; margin: 0; }
th, td { border: 1px solid var(--line); border-width: 0 1px 1px 0; padding: 2px 6px; text-align: left;
  vertical-align: top; background: var(--bg); }
td.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
td[style] { color: #111; }
thead th { background: var(--head); cursor: pointer; user-select: none; position: sticky; top: 0; z-index: 2; }
th:first-child, td:first-child { position: sticky; left: 0; z-index: 1; border-left-width: 1px; }
thead th:first-child { z-index: 3; }
thead th { border-top-width: 1px; }
th[aria-sort=ascending]::after { content: " \25B2"; }
th[aria-sort=descending]::after { content: " \25BC"; }
.wide { overflow: auto; max-width: 100%; max-height: 85vh; margin: .5em 0 1em; }
.Failed { background: var(--failed); font-weight: bold; }
.Passed { background: var(--passed); }
.NotRun { background: var(--notrun); font-style: italic; }
.OtherVersion { background: var(--other); font-style: italic; }
tr.unranked td:first-child, .unranked-why { color: var(--muted); }
.trust.good { background: var(--good); } .trust.fair { background: var(--fair); } .trust.poor { background: var(--poor); }
.unknown { color: var(--muted); font-style: italic; }
.method, .note { color: var(--muted); }
.problems li { font-family: monospace; }
input.filter { margin: .3em 0; padding: 2px 4px; width: 18em; max-width: 100%; box-sizing: border-box; }
details > summary { cursor: pointer; }
.legend-box dt { font-weight: bold; }
.legend-box dd { margin: 0 0 .4em 1em; }
pre.stability { white-space: pre-wrap; margin: 0; font-size: 12px; }
figure.chart { margin: .5em 0; max-width: 800px; overflow-x: auto; }
/* Never drawn narrower than its own units, so that its 11 px text stays
   11 px: a narrow screen scrolls the chart inside its box instead. */
svg.chart { display: block; width: 100%; height: auto; }
.ambiguous { font-style: italic; }
.disagrees { color: var(--muted); font-size: 12px; white-space: normal; }
.legend .dash { display: inline-block; width: 22px; height: 0; border-top: 2px solid; margin-right: 4px;
  vertical-align: middle; }
svg text { font: 11px system-ui, sans-serif; }
.legend span { display: inline-block; margin-right: 1em; }
.legend i { display: inline-block; width: 10px; height: 10px; margin-right: 4px; }
@media print {
  body { max-width: none; font-size: 10px; }
  input.filter, nav, details.machines { display: none; }
  thead th, th:first-child, td:first-child { position: static; }
  .wide { overflow: visible; max-height: none; }
  th, td { padding: 1px 3px; }
  figure.chart { break-inside: avoid; }
  svg.chart { max-height: 24cm; }
  h2, h3 { break-after: avoid; }
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
)css";

// Sorting on a click of a column header (numbers by their data-v value,
// empty cells last) and a filter box per table that hides the rows which do
// not hold its text.
const char kSiteScript[] = R"js(
(function () {
'use strict';
function cellKey(row, i) {
  var cell = row.cells[i];
  if (!cell) return null;
  var v = cell.getAttribute('data-v');
  if (v !== null) return v === '' ? null : parseFloat(v);
  var text = cell.textContent.trim().toLowerCase();
  if (/^-?[0-9]+(\.[0-9]+)?$/.test(text)) return parseFloat(text);
  return text === '' ? null : text;
}
function compareKeys(x, y) {
  if (x === null || y === null) return x === y ? 0 : (x === null ? 1 : -1);
  if (typeof x !== typeof y) return typeof x === 'number' ? -1 : 1;
  return x < y ? -1 : x > y ? 1 : 0;
}
function makeSortable(table) {
  var heads = table.tHead.rows[0].cells;
  Array.prototype.forEach.call(heads, function (th, i) {
    th.tabIndex = 0;
    th.title = 'Sort by this column';
    function sort(e) {
      if (e && e.target && e.target.closest('a')) return;
      var ascending = th.getAttribute('aria-sort') !== 'ascending';
      Array.prototype.forEach.call(heads, function (h) { h.removeAttribute('aria-sort'); });
      th.setAttribute('aria-sort', ascending ? 'ascending' : 'descending');
      var body = table.tBodies[0];
      var rows = Array.prototype.slice.call(body.rows);
      rows.sort(function (a, b) {
        var x = cellKey(a, i), y = cellKey(b, i);
        if (x === null || y === null) return compareKeys(x, y);
        return ascending ? compareKeys(x, y) : compareKeys(y, x);
      });
      rows.forEach(function (row) { body.appendChild(row); });
    }
    th.addEventListener('click', sort);
    th.addEventListener('keydown', function (e) { if (e.key === 'Enter') sort(e); });
  });
}
document.querySelectorAll('table.sortable').forEach(makeSortable);
// A row is kept when one of its cells holds the text: text across two cells
// does not match.
document.querySelectorAll('input.filter').forEach(function (input) {
  var table = document.getElementById(input.getAttribute('data-table'));
  input.addEventListener('input', function () {
    var text = input.value.trim().toLowerCase();
    Array.prototype.forEach.call(table.tBodies[0].rows, function (row) {
      row.hidden = text !== '' && !Array.prototype.some.call(row.cells, function (cell) {
        return cell.textContent.toLowerCase().indexOf(text) >= 0;
      });
    });
  });
});
// A candidate's charts and runs are made when it is first opened; every text
// goes in as text, never as markup.
var historyData = document.getElementById('history-data');
var data = historyData ? JSON.parse(historyData.textContent) : {candidates: []};
var SVG = 'http://www.w3.org/2000/svg';
var colours = ['#1f77b4', '#ff7f0e', '#2ca02c', '#d62728', '#9467bd', '#8c564b', '#e377c2', '#7f7f7f', '#bcbd22',
               '#17becf'];
var dashes = ['none', '6 3', '2 2', '8 3 2 3', '1 4'];
function svgElement(parent, name, attributes, text) {
  var e = document.createElementNS(SVG, name);
  Object.keys(attributes).forEach(function (k) { e.setAttribute(k, attributes[k]); });
  if (text !== undefined) e.textContent = text;
  parent.appendChild(e);
  return e;
}
function chartBox(width, height, label) {
  var figure = document.createElement('figure');
  figure.className = 'chart';
  var svg = svgElement(figure, 'svg', {viewBox: '0 0 ' + width + ' ' + height, 'class': 'chart', role: 'img',
                                       'aria-label': label, preserveAspectRatio: 'xMinYMin meet',
                                       style: 'min-width:' + width + 'px'});
  return [figure, svg];
}
// The ratio on every machine of the ranking, one bar each.
function machinesChart(candidate) {
  var rows = candidate.m, row = 16, label = 230, bars = 300;
  var box = chartBox(label + bars + 150, row * rows.length + 8, 'Ratio on every machine');
  var largest = 0;
  rows.forEach(function (r) { if (r[1] !== null) largest = Math.max(largest, r[3]); });
  rows.forEach(function (r, i) {
    var y = 4 + i * row;
    svgElement(box[1], 'text', {x: label - 4, y: y + 11, 'text-anchor': 'end'}, data.machines[r[0]][0]);
    if (r[1] === null) {
      svgElement(box[1], 'text', {x: label + 2, y: y + 11}, r[4]);
      return;
    }
    var w = r[1] / largest * bars;
    svgElement(box[1], 'rect', {x: label, y: y + 2, width: w.toFixed(1), height: row - 4,
                                fill: colours[r[0] % colours.length]});
    if (r[3] > r[2]) {
      svgElement(box[1], 'line', {x1: (label + r[2] / largest * bars).toFixed(1), x2: (label + r[3] / largest * bars).toFixed(1),
                                  y1: y + row / 2, y2: y + row / 2, stroke: 'currentColor'});
    }
    svgElement(box[1], 'text', {x: (label + w + 4).toFixed(1), y: y + 11}, r[1].toFixed(3) + (r[4] ? ' ' + r[4] : ''));
  });
  return box[0];
}
// The ratio over time: one point per run, one line per machine; runs kept
// apart from the ranking hollow.
function historyChart(candidate) {
  var points = candidate.h.filter(function (l) { return l[5] !== null && data.runs[l[0]][4] !== null; });
  if (points.length === 0) return null;
  var width = 640, height = 220, left = 50, right = 40, top = 10, bottom = 40;
  var box = chartBox(width, height, 'Ratio over time');
  var t0 = Infinity, t1 = -Infinity, r0 = Infinity, r1 = -Infinity;
  points.forEach(function (l) {
    var t = data.runs[l[0]][4];
    t0 = Math.min(t0, t); t1 = Math.max(t1, t); r0 = Math.min(r0, l[5]); r1 = Math.max(r1, l[5]);
  });
  if (t1 === t0) { t0 -= 43200; t1 += 43200; }
  if (r1 === r0) { r0 *= 0.95; r1 *= 1.05; }
  function x(t) { return left + (t - t0) / (t1 - t0) * (width - left - right); }
  function y(r) { return top + (r1 - r) / (r1 - r0) * (height - top - bottom); }
  svgElement(box[1], 'line', {x1: left, x2: left, y1: top, y2: height - bottom, stroke: 'currentColor'});
  svgElement(box[1], 'line', {x1: left, x2: width - right, y1: height - bottom, y2: height - bottom, stroke: 'currentColor'});
  svgElement(box[1], 'text', {x: left - 4, y: top + 8, 'text-anchor': 'end'}, r1.toFixed(3));
  svgElement(box[1], 'text', {x: left - 4, y: height - bottom, 'text-anchor': 'end'}, r0.toFixed(3));
  var first = points[0], last = points[points.length - 1];
  svgElement(box[1], 'text', {x: left, y: height - bottom + 14}, data.runs[first[0]][3].slice(0, 10));
  svgElement(box[1], 'text', {x: width - right, y: height - bottom + 14, 'text-anchor': 'end'},
             data.runs[last[0]][3].slice(0, 10));
  var byMachine = {};
  points.forEach(function (l) { (byMachine[data.runs[l[0]][0]] = byMachine[data.runs[l[0]][0]] || []).push(l); });
  // Ten colours times five dash patterns tell fifty machines apart; each
  // line also names its machine at its last point and on hover.
  var legend = document.createElement('figcaption');
  legend.className = 'legend';
  Object.keys(byMachine).forEach(function (m) {
    var colour = colours[m % colours.length];
    var dash = dashes[Math.floor(m / colours.length) % dashes.length];
    var name = data.machines[m][0];
    var line = byMachine[m].map(function (l) { return x(data.runs[l[0]][4]).toFixed(1) + ',' + y(l[5]).toFixed(1); });
    if (line.length > 1) {
      var drawn = svgElement(box[1], 'polyline', {points: line.join(' '), fill: 'none', stroke: colour,
                                                  'stroke-width': 2, 'stroke-dasharray': dash});
      svgElement(drawn, 'title', {}, name);
    }
    byMachine[m].forEach(function (l) {
      var run = data.runs[l[0]];
      var dot = svgElement(box[1], 'circle', {cx: x(run[4]).toFixed(1), cy: y(l[5]).toFixed(1), r: 3.5, stroke: colour,
                                              fill: run[5] ? 'none' : colour});
      svgElement(dot, 'title', {}, name + ' ' + run[3] + ': ' + l[5].toFixed(3));
    });
    var last = byMachine[m][byMachine[m].length - 1];
    svgElement(box[1], 'text', {x: (x(data.runs[last[0]][4]) + 5).toFixed(1), y: (y(last[5]) + 4).toFixed(1),
                                'class': 'direct'}, name.split(' ')[0]);
    var item = document.createElement('span');
    var swatch = document.createElement('i');
    swatch.className = 'dash';
    swatch.style.borderTopColor = colour;
    swatch.style.borderTopStyle = dash === 'none' ? 'solid' : 'dashed';
    item.appendChild(swatch);
    item.appendChild(document.createTextNode(name));
    legend.appendChild(item);
  });
  box[0].appendChild(legend);
  return box[0];
}
function addCell(row, text, className, key) {
  var cell = row.insertCell();
  cell.textContent = text;
  if (className) cell.className = className;
  if (key !== undefined) cell.setAttribute('data-v', key);
  return cell;
}
function runsTable(candidate) {
  var table = document.createElement('table');
  table.className = 'sortable';
  var head = table.createTHead().insertRow();
  ['Machine', 'Date', 'Align', 'SubBench1', 'SubBench2', 'Bench', 'Ratio'].forEach(function (text) {
    var th = document.createElement('th');
    th.textContent = text;
    head.appendChild(th);
  });
  var body = table.createTBody();
  candidate.h.forEach(function (line) {
    var run = data.runs[line[0]];
    var row = body.insertRow();
    var link = document.createElement('a');
    link.href = data.machines[run[0]][1];
    link.textContent = data.machines[run[0]][0];
    row.insertCell().appendChild(link);
    var date = addCell(row, run[3] === null ? run[1] + ' ' + run[2] : run[3], '', run[4] === null ? '' : run[4]);
    date.title = run[1] + ' ' + run[2];
    addCell(row, line[1]);
    if (line[2] === null) {
      addCell(row, 'Failed', 'Failed', '');
      addCell(row, '', '', '');
      addCell(row, '', '', '');
    } else {
      for (var k = 2; k < 5; ++k) addCell(row, String(line[k]), 'n', line[k]);
    }
    addCell(row, line[5] === null ? '' : line[5].toFixed(3) + (run[5] ? ' (another group)' : ''), 'n',
            line[5] === null ? '' : line[5]);
  });
  var wide = document.createElement('div');
  wide.className = 'wide';
  wide.appendChild(table);
  makeSortable(table);
  return wide;
}
document.querySelectorAll('details.history').forEach(function (details) {
  details.addEventListener('toggle', function () {
    if (!details.open || details.querySelector('table')) return;
    var candidate = data.candidates[+details.getAttribute('data-runs')];
    if (candidate.m.length > 0) details.appendChild(machinesChart(candidate));
    var history = historyChart(candidate);
    if (history) details.appendChild(history);
    details.appendChild(runsTable(candidate));
  });
});
// A link to a candidate opens its panel.
function openTarget() {
  var id = decodeURIComponent(location.hash.slice(1));
  var target = id ? document.getElementById(id) : null;
  if (target && target.tagName === 'DETAILS') {
    target.open = true;
    target.scrollIntoView();
  }
}
window.addEventListener('hashchange', openTarget);
openTarget();
})();
)js";

}  // namespace kestrel::results
