// Runs the Khronos glTF validator on .glb and .gltf files (resources beside
// a .gltf are read from its folder) and fails when any reports an error or
// a warning.
//   node validate.mjs [--quiet] VALIDATOR_DIR FILE...
// --quiet prints the failures and a count only.
import { createRequire } from 'module';
import fs from 'fs';
import path from 'path';

const args = process.argv.slice(2);
const quiet = args[0] === '--quiet';
if (quiet) args.shift();
const [validatorDir, ...files] = args;
const require = createRequire(path.resolve(validatorDir) + '/');
const validator = require('gltf-validator');

let failed = 0;
for (const file of files) {
  const dir = path.dirname(file);
  const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
    uri: path.basename(file),
    maxIssues: 0,
    externalResourceFunction: (uri) =>
      new Promise((resolve, reject) => {
        // Only files inside the output's folder: a URI that leaves it fails.
        const target = path.resolve(dir, decodeURIComponent(uri));
        if (path.dirname(target) !== path.resolve(dir)) return reject(new Error('outside the folder: ' + uri));
        fs.readFile(target, (err, data) => (err ? reject(err) : resolve(new Uint8Array(data))));
      }),
  });
  const issues = report.issues;
  const bad = issues.messages.filter((m) => m.severity <= 1);
  if (issues.numErrors || issues.numWarnings) {
    failed++;
    console.log(`FAIL ${file}: ${issues.numErrors} errors, ${issues.numWarnings} warnings`);
    for (const m of bad.slice(0, 20)) console.log(`  ${m.code} ${m.pointer ?? ''}: ${m.message}`);
  } else if (!quiet) {
    const info = report.info || {};
    console.log(`ok   ${file}: ${issues.numInfos} infos, ${issues.numHints} hints` +
                ` (${info.drawCallCount ?? 0} draw calls, ${info.animationCount ?? 0} animations)`);
  }
}
console.log(`${files.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
