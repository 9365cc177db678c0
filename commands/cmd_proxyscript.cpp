/*
 * Holds JavaScript text that gives a proxy auto-configuration script its helper functions. The
 * functions lean on one another: isResolvable and isInNet go through dnsResolve, which with
 * myIpAddress wraps a double-underscore host function, and the three range functions share
 * __rangeArguments, while weekdayRange, dateRange and timeRange compare through __inRange. The
 * host functions must exist before dnsResolve or myIpAddress is called, and the script's own
 * FindProxyForURL before __FindProxyForURL is. Input that cannot be read as an address, day, date
 * or time makes isInNet and the range tests answer false instead of throwing.
 */
#include "commands/cmd_proxyscript.h"

const char KXproxyscriptsupport[] = R"JS(
function dnsResolve(host) {
  var address = __dnsResolve(String(host));
  return address ? address : null;
}
function myIpAddress() {
  var addresses = __myIpAddress();
  var first = addresses ? String(addresses).split(/[\r\n]+/)[0] : '';
  return first ? first : '127.0.0.1';
}
function isPlainHostName(host) {
  return String(host).indexOf('.') < 0;
}
function dnsDomainIs(host, domain) {
  host = String(host); domain = String(domain);
  return host.length >= domain.length && host.substring(host.length - domain.length) == domain;
}
function localHostOrDomainIs(host, hostdom) {
  host = String(host); hostdom = String(hostdom);
  return host == hostdom || (host.indexOf('.') < 0 && hostdom.lastIndexOf(host + '.', 0) == 0);
}
function isResolvable(host) {
  return dnsResolve(host) !== null;
}
function dnsDomainLevels(host) {
  return String(host).split('.').length - 1;
}
function __addressNumber(text) {
  var parts = /^(\d+)\.(\d+)\.(\d+)\.(\d+)$/.exec(String(text));
  if (!parts) return null;
  var number = 0;
  for (var i = 1; i <= 4; i++) {
    var part = Number(parts[i]);
    if (part > 255) return null;
    number = number * 256 + part;
  }
  return number;
}
function isInNet(host, pattern, mask) {
  var address = __addressNumber(host);
  if (address === null) {
    var resolved = dnsResolve(host);
    address = resolved === null ? null : __addressNumber(resolved);
  }
  var net = __addressNumber(pattern), bits = __addressNumber(mask);
  if (address === null || net === null || bits === null) return false;
  return ((address & bits) >>> 0) == ((net & bits) >>> 0);
}
function shExpMatch(text, shexp) {
  var source = String(shexp).replace(/[.+^${}()|[\]\\\/]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.');
  return new RegExp('^' + source + '$').test(String(text));
}
var __dayNames = ['SUN', 'MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT'];
var __monthNames = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];
// The arguments without a trailing "GMT", and whether it was there.
function __rangeArguments(list) {
  var values = Array.prototype.slice.call(list);
  var gmt = values.length > 0 && values[values.length - 1] === 'GMT';
  if (gmt) values.pop();
  return {values: values, gmt: gmt};
}
// Whether value lies from low to high, through the end of the cycle when
// low comes after high.
function __inRange(value, low, high) {
  return low <= high ? low <= value && value <= high : value >= low || value <= high;
}
function weekdayRange() {
  var a = __rangeArguments(arguments), now = new Date();
  var today = a.gmt ? now.getUTCDay() : now.getDay();
  var first = __dayNames.indexOf(String(a.values[0]).toUpperCase());
  var last = a.values.length > 1 ? __dayNames.indexOf(String(a.values[1]).toUpperCase()) : first;
  if (first < 0 || last < 0) return false;
  return __inRange(today, first, last);
}
function dateRange() {
  var a = __rangeArguments(arguments), now = new Date();
  var current = {day: a.gmt ? now.getUTCDate() : now.getDate(),
                 month: a.gmt ? now.getUTCMonth() : now.getMonth(),
                 year: a.gmt ? now.getUTCFullYear() : now.getFullYear()};
  // Each argument is a day (1 to 31), a month name or a year.
  function field(value) {
    var month = __monthNames.indexOf(String(value).toUpperCase());
    if (month >= 0) return {kind: 'month', value: month};
    var number = Number(value);
    if (!(number >= 1) || number != Math.floor(number)) return null;
    return number <= 31 ? {kind: 'day', value: number} : {kind: 'year', value: number};
  }
  // The fields of one end as a number ordered by year, month and day; the
  // current date read with the same fields.
  function key(fields, date) {
    var weights = {year: 10000, month: 100, day: 1}, total = 0;
    for (var i = 0; i < fields.length; i++)
      total += weights[fields[i].kind] * (date ? date[fields[i].kind] : fields[i].value);
    return total;
  }
  var fields = [];
  for (var i = 0; i < a.values.length; i++) {
    var f = field(a.values[i]);
    if (f === null) return false;
    fields.push(f);
  }
  if (fields.length == 1) return current[fields[0].kind] == fields[0].value;
  if (fields.length == 0 || fields.length % 2 != 0 || fields.length > 6) return false;
  var half = fields.length / 2, low = fields.slice(0, half), high = fields.slice(half);
  for (var j = 0; j < half; j++)
    if (low[j].kind != high[j].kind) return false;
  return __inRange(key(low, current), key(low), key(high));
}
function timeRange() {
  var a = __rangeArguments(arguments), now = new Date(), v = a.values;
  for (var i = 0; i < v.length; i++) {
    v[i] = Number(v[i]);
    if (isNaN(v[i])) return false;
  }
  var seconds = a.gmt ? now.getUTCHours() * 3600 + now.getUTCMinutes() * 60 + now.getUTCSeconds()
                      : now.getHours() * 3600 + now.getMinutes() * 60 + now.getSeconds();
  var hour = Math.floor(seconds / 3600);
  if (v.length == 1) return hour == v[0];
  if (v.length == 2) return __inRange(hour, v[0], v[1]);
  if (v.length == 4) return __inRange(Math.floor(seconds / 60), v[0] * 60 + v[1], v[2] * 60 + v[3]);
  if (v.length == 6) return __inRange(seconds, v[0] * 3600 + v[1] * 60 + v[2], v[3] * 3600 + v[4] * 60 + v[5]);
  return false;
}
function __FindProxyForURL(url, host) {
  return FindProxyForURL(url, host);
}
)JS";
