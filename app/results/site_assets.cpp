#include "app/results/site_assets.h"

namespace kestrel::results {

const char kSiteStyle[] = R"css(
body { font: 14px/1.4 system-ui, sans-serif; margin: 0 auto; max-width: 1280px; padding: 0 1em 3em; color: #222; }
h1 { margin: .6em 0 .2em; }
h2 { border-bottom: 2px solid #ccc; margin-top: 2em; }
nav a { margin-right: 1em; }
table { border-collapse: collapse; margin: .5em 0 1em; }
th, td { border: 1px solid #ddd; padding: 2px 6px; text-align: left; vertical-align: top; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
thead th { background: #f2f2f2; cursor: pointer; user-select: none; position: sticky; top: 0; }
th[aria-sort=ascending]::after { content: " \25B2"; }
th[aria-sort=descending]::after { content: " \25BC"; }
.wide { overflow-x: auto; max-width: 100%; }
.Failed { background: #f4b6b6; font-weight: bold; }
.Passed { background: #d9f0d9; }
.method, .note { color: #555; }
.problems li { font-family: monospace; }
input.filter { margin: .3em 0; padding: 2px 4px; width: 18em; }
details > summary { cursor: pointer; }
svg text { font: 11px system-ui, sans-serif; }
.legend span { display: inline-block; margin-right: 1em; }
.legend i { display: inline-block; width: 10px; height: 10px; margin-right: 4px; }
@media print {
  body { max-width: none; font-size: 10px; }
  input.filter, nav { display: none; }
  thead th { position: static; }
  .wide { overflow: visible; }
  th, td { padding: 1px 3px; }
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
    function sort() {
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
    th.addEventListener('keydown', function (e) { if (e.key === 'Enter') sort(); });
  });
}
document.querySelectorAll('table.sortable').forEach(makeSortable);
document.querySelectorAll('input.filter').forEach(function (input) {
  var table = document.getElementById(input.getAttribute('data-table'));
  input.addEventListener('input', function () {
    var text = input.value.trim().toLowerCase();
    Array.prototype.forEach.call(table.tBodies[0].rows, function (row) {
      row.hidden = text !== '' && row.textContent.toLowerCase().indexOf(text) < 0;
    });
  });
});
// A candidate's runs become a table when it is first opened; every text goes
// in as text, never as markup.
var historyData = document.getElementById('history-data');
var data = historyData ? JSON.parse(historyData.textContent) : {candidates: []};
function addCell(row, text, className, key) {
  var cell = row.insertCell();
  cell.textContent = text;
  if (className) cell.className = className;
  if (key !== undefined) cell.setAttribute('data-v', key);
  return cell;
}
document.querySelectorAll('details.history').forEach(function (details) {
  details.addEventListener('toggle', function () {
    if (!details.open || details.querySelector('table')) return;
    var table = document.createElement('table');
    table.className = 'sortable';
    var head = table.createTHead().insertRow();
    ['Machine', 'Date', 'Time', 'Align', 'SubBench1', 'SubBench2', 'Bench', 'Ratio'].forEach(function (text) {
      var th = document.createElement('th');
      th.textContent = text;
      head.appendChild(th);
    });
    var body = table.createTBody();
    data.candidates[+details.getAttribute('data-runs')].forEach(function (line) {
      var run = data.runs[line[0]];
      var row = body.insertRow();
      var link = document.createElement('a');
      link.href = 'machine-' + (run[0] + 1) + '.html';
      link.textContent = data.machines[run[0]];
      row.insertCell().appendChild(link);
      addCell(row, run[1]);
      addCell(row, run[2]);
      addCell(row, line[1]);
      if (line[2] === null) {
        addCell(row, 'Failed', 'Failed', '');
        addCell(row, '', '', '');
        addCell(row, '', '', '');
      } else {
        for (var k = 2; k < 5; ++k) addCell(row, String(line[k]), 'n', line[k]);
      }
      addCell(row, line[5] === null ? '' : line[5].toFixed(3), 'n', line[5] === null ? '' : line[5]);
    });
    var wide = document.createElement('div');
    wide.className = 'wide';
    wide.appendChild(table);
    details.appendChild(wide);
    makeSortable(table);
  });
});
})();
)js";

}  // namespace kestrel::results
