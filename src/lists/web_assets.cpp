/*
 * Holds the style sheet and search script as raw string literals that are written into the pages
 * as they stand. The script reads the files SearchIndex writes, so the two must agree. Its DIGITS
 * equal SearchDigits. Its bucketOf mirrors the C++ one. It fetches "search-names.js" and
 * "search-<k>.js". It decodes prefix-shared word records and the five-bit posting numbers. Its
 * links take the form "<pageBase>[~<page>].html#f<row>", so the area pages must be named that way
 * and give each file row the id f<row>; the style sheet's tr:target rule then highlights that row.
 */
#include "lists/web_assets.h"

namespace zub {

// Every colour is a custom property on :root, and the dark media query replaces only those
// properties, so a rule that uses a fixed colour would ignore the scheme. The .files rules go by
// column position. The first column is monospaced and never wraps. The second is right-aligned in
// tabular figures. The third never wraps. The fourth keeps line breaks and wraps anywhere. Below
// 42rem the third column and th.date are hidden, so the date header must carry class date and sit
// third. Reordering the columns means changing these selectors together.
const std::string_view WebStyle = R"css(
:root{color-scheme:light dark;--bg:#fbfbf7;--fg:#1f2023;--muted:#62646b;--line:#dcdcd2;
--accent:#0a58a8;--new:#b3460b;--hover:#eeeee4;--head:#f2f2ea}
@media (prefers-color-scheme:dark){:root{--bg:#14161a;--fg:#e3e3dd;--muted:#9c9ea6;
--line:#2f3339;--accent:#83b8ff;--new:#ffa860;--hover:#1e2127;--head:#1a1d22}}
*{box-sizing:border-box}
body{margin:0;background:var(--bg);color:var(--fg);
font:16px/1.5 system-ui,-apple-system,"Segoe UI",Roboto,"Noto Sans","DejaVu Sans",sans-serif}
header,main,footer{max-width:76rem;margin:0 auto;padding:0 1.25rem}
header{padding-top:1.75rem}
h1{font-size:1.75rem;line-height:1.2;margin:.25rem 0 .35rem}
h2,h3,h4,h5,h6{margin:1.6rem 0 .2rem;font-size:1.2rem}
a{color:var(--accent);text-decoration-thickness:1px;text-underline-offset:2px}
.crumbs{font-size:.9rem;color:var(--muted)}
.lead,.summary{color:var(--muted);margin:.2rem 0}
.offline{color:var(--new);font-weight:600}
table{border-collapse:collapse;width:100%;margin:.75rem 0 1.25rem}
th,td{text-align:left;padding:.4rem .6rem;border-bottom:1px solid var(--line);vertical-align:top}
thead th{font-size:.75rem;text-transform:uppercase;letter-spacing:.05em;color:var(--muted);
background:var(--head)}
tbody tr:hover{background:var(--hover)}
tr:target{background:var(--hover);outline:2px solid var(--accent)}
.num,.files td:nth-child(2){text-align:right;white-space:nowrap;font-variant-numeric:tabular-nums}
.name,.files td:first-child,.files td:nth-child(3){white-space:nowrap}
.name,.files td:first-child,.files td:nth-child(4),.comment td{font-size:.92rem;
font-family:ui-monospace,"Cascadia Mono","DejaVu Sans Mono",Menlo,Consolas,monospace}
.files td:nth-child(4),.comment td{white-space:pre-wrap;overflow-wrap:anywhere}
.files .comment td{color:var(--muted);text-align:left;white-space:pre-wrap}
.files td.missing{color:var(--muted);font-style:italic}
.areas{table-layout:fixed}.areas th:first-child{width:28%}.areas th.num{width:6.5rem}
.badge{display:inline-block;margin-left:.4rem;padding:0 .45rem;border-radius:.7rem;
background:var(--new);color:var(--bg);font:600 .7rem/1.5 system-ui,sans-serif;vertical-align:.1em}
.division{margin-left:.15rem;padding-left:.9rem;border-left:3px solid var(--line)}
.division>p{margin:.1rem 0;color:var(--muted)}
.pages a{margin-left:.3rem}
#search{margin:1.25rem 0 .5rem}
#search label{display:block;font-weight:600;margin-bottom:.3rem}
#q{font:inherit;width:100%;max-width:34rem;padding:.55rem .75rem;border:1px solid var(--line);
border-radius:.45rem;background:var(--bg);color:var(--fg)}
#q:focus{outline:2px solid var(--accent);outline-offset:1px}
#status{color:var(--muted);margin:.5rem 0}
#results{padding-left:1.5rem}
#results li{margin:.15rem 0}
#results .where{color:var(--muted);margin-left:.5rem}
footer{color:var(--muted);font-size:.85rem;padding-top:1rem;padding-bottom:2.5rem}
@media (max-width:42rem){.files th.date,.files td:nth-child(3){display:none}
.files td:nth-child(4){font-size:.82rem}}
)css";

// Queries run 120 ms after the last keystroke. The names file loads on focus or on the first
// query, and then each term's bucket file. Every loaded file calls run again, so a query completes
// once all its files have arrived; `requested` keeps each file from loading twice, including a
// failed one. In a posting string, a digit of 32 or more adds five bits and one under 32 ends a
// number: file = next + value, then next = file + 1. Example: files 3 and 7 are written "DD": 3
// marks file 3 and sets next to 4, then 4 + 3 marks file 7. A name match must end inside one name,
// not run across a "/".
const std::string_view SearchScript = R"js(
(function () {
  'use strict';
  var section = document.getElementById('search'), box = document.getElementById('q'),
      status = document.getElementById('status'), list = document.getElementById('results');
  var DIGITS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
  var LIMIT = 200, digit = {}, names = null, lower = '', starts = null, pageOf = null,
      rowOf = null, areas = [], pages = [], buckets = {}, requested = {}, timer = 0;
  for (var d = 0; d < DIGITS.length; ++d) digit[DIGITS.charAt(d)] = d;
  section.hidden = false;

  function load(file) {
    if (requested[file]) return;
    requested[file] = true;
    var script = document.createElement('script');
    script.src = file;
    script.charset = 'utf-8';
    script.onerror = function () { status.textContent = 'The search index could not be loaded.'; };
    document.head.appendChild(script);
  }
  function bucketOf(term) {
    var c = term.charAt(0);
    return /[a-z0-9]/.test(c) ? c : '_';
  }
  // The number of the file whose name holds position `at` of `lower`.
  function fileAt(at) {
    var low = 0, high = starts.length - 1;
    while (low < high) {
      var mid = (low + high + 1) >> 1;
      if (starts[mid] <= at) low = mid; else high = mid - 1;
    }
    return low;
  }
  function markPostings(text, hit) {
    var next = 0, value = 0;
    for (var i = 0; i < text.length; ++i) {
      var v = digit[text.charAt(i)];
      value = value * 32 + (v & 31);
      if (v < 32) { hit[next + value] = 1; next += value + 1; value = 0; }
    }
  }
  function filesOf(term) {
    var hit = new Uint8Array(names.length), at = lower.indexOf(term);
    while (at >= 0) {
      var f = fileAt(at);
      if (at + term.length <= starts[f] + names[f].length) hit[f] = 1;
      at = lower.indexOf(term, at + 1);
    }
    var bucket = buckets[bucketOf(term)];
    for (var w = 0; w < bucket.words.length; ++w) {
      if (bucket.words[w].lastIndexOf(term, 0) === 0) markPostings(bucket.postings[w], hit);
    }
    return hit;
  }
  function show(found, total) {
    list.textContent = '';
    found.forEach(function (f) {
      var page = pages[pageOf[f]], area = areas[page[0]];
      var item = document.createElement('li'), link = document.createElement('a'),
          where = document.createElement('span');
      link.href = area[1] + (page[1] > 1 ? '~' + page[1] : '') + '.html#f' + rowOf[f];
      link.textContent = names[f];
      where.className = 'where';
      where.textContent = area[0];
      item.appendChild(link);
      item.appendChild(where);
      list.appendChild(item);
    });
    status.textContent = total === 0 ? 'No file found.'
        : total === 1 ? '1 file found.'
        : total > found.length ? total + ' files found; the first ' + found.length + ' are shown.'
        : total + ' files found.';
  }
  function run() {
    var terms = box.value.toLowerCase().split(/\s+/).filter(function (t) { return t; });
    if (!terms.length) { list.textContent = ''; status.textContent = ''; return; }
    if (!names) { load('search-names.js'); status.textContent = 'Loading the search index\u2026'; return; }
    var waiting = false;
    terms.forEach(function (t) {
      if (!buckets[bucketOf(t)]) { waiting = true; load('search-' + bucketOf(t) + '.js'); }
    });
    if (waiting) { status.textContent = 'Loading the search index\u2026'; return; }
    var count = new Uint8Array(names.length);
    terms.forEach(function (t) {
      var hit = filesOf(t);
      for (var f = 0; f < hit.length; ++f) count[f] += hit[f];
    });
    var found = [], total = 0;
    for (var f = 0; f < count.length; ++f) {
      if (count[f] === terms.length) { ++total; if (found.length < LIMIT) found.push(f); }
    }
    show(found, total);
  }
  window.zubSearch = {
    names: function (text, areaList, pageList) {
      names = text.split('/');
      names.pop();
      lower = text.toLowerCase();
      areas = areaList;
      starts = new Int32Array(names.length);
      pageOf = new Int32Array(names.length);
      rowOf = new Int32Array(names.length);
      var at = 0, f = 0, rows = {};
      for (var n = 0; n < names.length; ++n) { starts[n] = at; at += names[n].length + 1; }
      for (var p = 0; p < pageList.length; p += 3) {
        var area = pageList[p], row = rows[area] || 0;
        pages.push([area, pageList[p + 1]]);
        for (var k = 0; k < pageList[p + 2]; ++k, ++f) { pageOf[f] = pages.length - 1; rowOf[f] = ++row; }
        rows[area] = row;
      }
      run();
    },
    words: function (key, records) {
      var words = [], postings = [], previous = '', list = records.split(';');
      list.pop();
      list.forEach(function (record) {
        var comma = record.indexOf(','),
            word = previous.slice(0, digit[record.charAt(0)]) + record.slice(1, comma);
        words.push(word);
        postings.push(record.slice(comma + 1));
        previous = word;
      });
      buckets[key] = {words: words, postings: postings};
      run();
    }
  };
  box.addEventListener('input', function () { clearTimeout(timer); timer = setTimeout(run, 120); });
  box.addEventListener('focus', function () { load('search-names.js'); });
  var match = /^#search=(.*)$/.exec(location.hash);
  if (match) {
    try { box.value = decodeURIComponent(match[1].replace(/\+/g, ' ')); } catch (e) { box.value = match[1]; }
    run();
  }
})();
)js";

}  // namespace zub
