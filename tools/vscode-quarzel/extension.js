// The game is the debug adapter: `quarzel play PROJECT --debug [PORT]` serves the Debug Adapter Protocol on
// 127.0.0.1. This extension only tells VS Code where to connect.
const vscode = require('vscode');

function activate(context) {
    context.subscriptions.push(vscode.debug.registerDebugAdapterDescriptorFactory('quarzel', {
        createDebugAdapterDescriptor(session) {
            const config = session.configuration;
            return new vscode.DebugAdapterServer(config.port || 4711, config.host || '127.0.0.1');
        }
    }));
}

function deactivate() {}

module.exports = { activate, deactivate };
