-- The receiver of every channel-SDK result: the host calls sdkmanager.onmessage(code, payload) for each
-- one ("LOGIN_SUCCEED", "GENERATE_ORDER", "PURCHASE_SUCCEED"...). Screens register a handler per code.
sdkmanager = sdkmanager or { handlers = {}, received = {} }

function sdkmanager.on(code, handler)
    sdkmanager.handlers[code] = handler
end

function sdkmanager.onmessage(code, payload)
    sdkmanager.received[#sdkmanager.received + 1] = { code = code, payload = payload }
    Util.Log("sdkmanager: " .. tostring(code))
    local handler = sdkmanager.handlers[code]
    if handler then handler(payload) end
end

return sdkmanager
