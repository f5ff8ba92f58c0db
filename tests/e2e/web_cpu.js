// The CPU time of a browser: all its processes, for the page's drivers.
'use strict';
const fs = require('fs');

// CPU seconds used so far by a process and all its descendants (Linux).
function treeCpuSeconds(rootPid) {
  const parent = new Map();
  const cpu = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^[0-9]+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync('/proc/' + name + '/stat', 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(Number(name), Number(fields[1]));
      cpu.set(Number(name), Number(fields[11]) + Number(fields[12]));
    } catch (e) {
      // gone meanwhile
    }
  }
  let ticks = 0;
  for (const [pid, used] of cpu) {
    for (let p = pid; p > 1; p = parent.get(p) ?? 0) {
      if (p === rootPid) {
        ticks += used;
        break;
      }
    }
  }
  return ticks / 100;  // USER_HZ
}

exports.treeCpuSeconds = treeCpuSeconds;
