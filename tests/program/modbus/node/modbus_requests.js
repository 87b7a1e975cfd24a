// Runs Modbus requests against a server with modbus-serial, a client written elsewhere, and
// prints one JSON line for each: {"data": ...} for an answer, {"exception": N} for an exception,
// {"error": "..."} for anything else (a timeout, a closed connection).
//   node modbus_requests.js HOST PORT UNIT '[{"call": "readInputRegisters", "args": [0, 22]}, ...]'
// "call" is a method of modbus-serial's promise API; a step {"sleepMs": N} waits between two.
"use strict";
const ModbusRTU = require("modbus-serial");

function resultOf(answer) {
    if (answer && answer.data !== undefined) return { data: answer.data };
    return { data: answer };
}

async function main() {
    const [host, port, unit, stepsText] = process.argv.slice(2);
    const client = new ModbusRTU();
    await client.connectTCP(host, { port: Number(port) });
    client.setID(Number(unit));
    client.setTimeout(1000);
    for (const step of JSON.parse(stepsText)) {
        if (step.sleepMs !== undefined) {
            await new Promise((resolve) => setTimeout(resolve, step.sleepMs));
            continue;
        }
        let line;
        try {
            line = resultOf(await client[step.call](...step.args));
        } catch (error) {
            line = error.modbusCode !== undefined ? { exception: error.modbusCode }
                                                  : { error: String(error.message || error) };
        }
        console.log(JSON.stringify(line));
    }
    client.close(() => {});
}

main().catch((error) => {
    console.log(JSON.stringify({ error: String(error.message || error) }));
    process.exit(1);
});
